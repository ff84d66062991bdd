#include "exactber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "failure_of.h"
#include "link.h"
#include "pulsecorrelation.h"

namespace {

using hopsim::link::LinkCode;
using hopsim::link::LinkSettings;
using hopsim::link::Modulation;

double tail(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// Two users in frames of 3 chips of 5 ns (no pulse reaches a neighbouring
// chip), one pulse a bit: the interferer's pulse meets the template with
// probability 1/3, with either bit.  Counted by hand: a zero sent errs with
// Q(m_p / sigma) alone, with Q(2 m_p / sigma) or Q(0) on a collision.
TEST(ExactBer, TwoUsersOfWideChipsAreCountedByHand) {
    const std::vector<LinkCode> codes{{{0, 1, 2}, 3}, {{2, 0, 1}, 3}};
    for (const Modulation modulation : {Modulation::ppm, Modulation::pam}) {
        LinkSettings settings;
        settings.modulation = modulation;
        settings.chipTime = 5.0;
        settings.synchronous = true;
        const hopsim::link::PulseResponse response(modulation, settings.ppmShift);
        const double ebn0Db = 6.0;
        const double ep = hopsim::link::pulseEnergy();
        const double halfN0 = 0.5 * ep / std::pow(10.0, ebn0Db / 10.0);
        const double sigma = std::sqrt(halfN0 * response.templateAutocorrelation(0.0));
        const double mp = response.peak();
        const double byHand =
            2.0 / 3.0 * tail(mp / sigma) + 1.0 / 6.0 * (tail(2.0 * mp / sigma) + tail(0.0));
        const auto rates = hopsim::link::exactRates(codes, {ebn0Db, INFINITY}, settings, 1e-9,
                                                    hopsim::Control{}.onThreads(2));
        ASSERT_EQ(rates.size(), 1u);
        EXPECT_NEAR(rates[0][0].ber, byHand, 1e-9 * byHand);
        EXPECT_LE(rates[0][0].relError, 1e-9);
        // No noise: an error only where a one meets the other bit (a tie decides a zero).
        EXPECT_NEAR(rates[0][1].ber, 1.0 / 12.0, 1e-12);
    }
}

TEST(ExactBer, ContinuousDelaysAgreeWithTheSimulation) {
    const std::vector<LinkCode> codes{{{0, 2, 1}, 3}, {{1, 0, 2}, 3}};
    const LinkSettings settings;
    const auto rates =
        hopsim::link::exactRates(codes, {5.0}, settings, 0.3, hopsim::Control{}.onThreads(2));
    const long long bits = 400000;
    const auto count =
        hopsim::link::simulateLink(codes, 5.0, bits, settings, 3, hopsim::Control{}.onThreads(2));
    const double spread = 4.0 * std::sqrt(rates[0][0].ber / bits) + rates[0][0].absError;
    EXPECT_NEAR(count.rate(), rates[0][0].ber, spread);
    EXPECT_GT(rates[0][0].absError, 0.0);
}

TEST(ExactBer, RefusesWhatTheSimulationRefusesAndAToleranceItCannotProve) {
    const std::vector<LinkCode> codes{{{0, 2, 1}, 3}, {{1, 0, 2}, 3}};
    LinkSettings settings;
    // Continuous delays prove some 1e-11 here, not the rounding's reach.
    expectRefused(
        [&] {
            hopsim::link::exactRates(codes, {5.0}, settings, 1e-14, hopsim::Control{}.onThreads(1));
        },
        "proved relative error");
    expectRefused(
        [&] {
            hopsim::link::exactRates(codes, {5.0}, settings, 0.0, hopsim::Control{}.onThreads(1));
        },
        "tolerance");
    expectRefused(
        [&] {
            hopsim::link::exactRates(codes, {NAN}, settings, 0.1, hopsim::Control{}.onThreads(1));
        },
        "ebn0_db");
    expectRefused(
        [&] { hopsim::link::exactRates({}, {5.0}, settings, 0.1, hopsim::Control{}.onThreads(1)); },
        "one code");
    settings.receivers = {2};
    expectRefused(
        [&] {
            hopsim::link::exactRates(codes, {5.0}, settings, 0.1, hopsim::Control{}.onThreads(1));
        },
        "users 0 ... 1");
}

TEST(ExactBer, ARaisedStopFlagStopsIt) {
    const std::vector<LinkCode> codes{{{0, 2, 1}, 3}, {{1, 0, 2}, 3}};
    std::atomic<bool> stop{true};
    hopsim::Control control;
    control.stop = &stop;
    expectStopped([&] { hopsim::link::exactRates(codes, {5.0}, {}, 0.3, control.onThreads(2)); });
}

// A rate cut into ranges of its tasks (the receivers' code phases), each
// range on one thread, joins to the rates of one call on two, bit for bit:
// whole chips with two receivers, continuous delays with noise (the
// characteristic function, whose bins are fitted to every task), and a
// tolerance the first try's cells miss by a hair and the finer try's meet.
TEST(ExactBer, RangesOfTasksJoinToTheRatesOfOneCall) {
    using hopsim::link::ExactBounds;
    struct Case {
        int pulsesPerBit;
        bool synchronous;
        std::vector<int> receivers;
        std::vector<double> points;
        double tolerance;
        bool finer;
    };
    const std::vector<LinkCode> codes{{{2, 2, 3, 4, 0}, 5}, {{0, 4, 4, 1, 1}, 5}};
    for (const Case& c : {Case{2, true, {0, 1}, {4.0, INFINITY}, 1e-6, false},
                          Case{2, false, {1}, {5.0, 9.0}, 1e-6, false},
                          Case{4, false, {}, {12.0}, 2.156e-9, true}}) {
        LinkSettings settings;
        settings.pulsesPerBit = c.pulsesPerBit;
        settings.synchronous = c.synchronous;
        settings.receivers = c.receivers;
        const auto rates = hopsim::link::exactRates(codes, c.points, settings, c.tolerance,
                                                    hopsim::Control{}.onThreads(2));
        const std::size_t tasks =
            hopsim::link::exactTaskCount(codes, c.points, settings, c.tolerance);
        ASSERT_EQ(tasks, 5 * std::max<std::size_t>(1, c.receivers.size()));
        for (const bool finer : {false, true}) {
            ExactBounds all;
            for (const auto [first, end] :
                 {std::pair<std::size_t, std::size_t>{0, 1}, {1, tasks / 2}, {tasks / 2, tasks}}) {
                const ExactBounds range =
                    hopsim::link::exactTaskBounds(codes, c.points, settings, c.tolerance, first,
                                                  end, finer, hopsim::Control{}.onThreads(1));
                ASSERT_EQ(range.low.size(), (end - first) * c.points.size());
                all.low.insert(all.low.end(), range.low.begin(), range.low.end());
                all.high.insert(all.high.end(), range.high.begin(), range.high.end());
            }
            const auto joined =
                hopsim::link::exactRatesJoined(codes, c.points, settings, c.tolerance, all, finer);
            if (!finer && c.finer) {
                EXPECT_FALSE(joined.has_value());
                continue;
            }
            ASSERT_TRUE(joined.has_value());
            ASSERT_EQ(joined->size(), rates.size());
            for (std::size_t r = 0; r < rates.size(); ++r) {
                for (std::size_t e = 0; e < c.points.size(); ++e) {
                    EXPECT_EQ((*joined)[r][e].ber, rates[r][e].ber);
                    EXPECT_EQ((*joined)[r][e].absError, rates[r][e].absError);
                }
            }
            break;
        }
    }
    LinkSettings settings;
    for (const auto [first, end] : {std::pair<std::size_t, std::size_t>{2, 2}, {4, 6}}) {
        expectRefused(
            [&] { hopsim::link::exactTaskBounds(codes, {5.0}, settings, 1e-6, first, end, false); },
            "no range of the 5 tasks");
    }
    expectRefused(
        [&] {
            hopsim::link::exactRatesJoined(codes, {5.0}, settings, 1e-6, {{0.1}, {0.2}}, false);
        },
        "5 tasks at 1 points");
    // The tolerance the finer try misses is refused as the call refuses it.
    expectRefused(
        [&] {
            hopsim::link::exactRatesJoined(
                codes, {5.0}, settings, 1e-6,
                {std::vector<double>(5, 0.01), std::vector<double>(5, 0.02)}, true);
        },
        "within a proved relative error");
}

}  // namespace

namespace {

// Random codes, four PAM users in frames of 3 chips of 5 ns, no noise: each
// interferer's pulse meets the template with probability 1/3, with either
// sign, so the sum X of the three is counted by hand.  A zero sent errs when
// X <= -2 (13/216), a one when X >= 1 (13/216 + 51/216; X = -1 is a tie).
TEST(ExactBer, RandomCodesOfWideChipsAreCountedByHand) {
    LinkSettings settings;
    settings.modulation = Modulation::pam;
    settings.chipTime = 5.0;
    settings.chipsPerFrame = 3;
    settings.synchronous = true;
    const auto rates = hopsim::link::randomCodeRates(4, {INFINITY}, settings, 1e-9,
                                                     hopsim::Control{}.onThreads(2));
    EXPECT_NEAR(rates[0].ber, (13.0 + 64.0) / 432.0, 1e-12);
    // Continuous delays are computed with noise only.
    settings.synchronous = false;
    expectRefused(
        [&] {
            hopsim::link::randomCodeRates(4, {5.0, INFINITY}, settings, 1e-6,
                                          hopsim::Control{}.onThreads(1));
        },
        "chip-synchronous");
    settings.synchronous = true;
    settings.chipsPerFrame = 0;
    expectRefused(
        [&] {
            hopsim::link::randomCodeRates(4, {5.0}, settings, 1e-6, hopsim::Control{}.onThreads(1));
        },
        "chips_per_frame");
}

}  // namespace
