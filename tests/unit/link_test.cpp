/*
 * Holds the link simulator to independent references: a pulse response in closed form and in a
 * table against numerical integration, and Wilson intervals against the equation that defines
 * them. Simulated runs have no outside reference, so they are compared with one another: the same
 * seed on other thread counts, in separate ranges of blocks, or with the users reordered must give
 * equal error counts. Those equalities are paired with checks that errors occurred at all, since
 * zero would equal zero. The rest covers how a run ends early, through a stop flag or a throwing
 * progress callback, and which settings are refused. Tests build a LinkSettings, often through
 * settingsOf, and pass it on with a seed and a Control that carries threads, stop flag and
 * progress.
 */
#include "link.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "failure_of.h"
#include "hopcode.h"
#include "monocycles.h"

namespace {

using hopsim::link::Modulation;
using hopsim::link::PulseResponse;

// integral of w(x - s) v(x) dx by the trapezoidal rule on a fine grid,
// straight from the waveform: the reference the closed form is held to.
double integratedResponse(Modulation modulation, double shift, double s) {
    // The two end points get full weight instead of the rule's half. That changes nothing as long
    // as the integrand has died out at -3 and 3, so a much larger shift or s would need a wider
    // grid.
    const double step = 1e-4;
    double sum = 0.0;
    for (double x = -3.0; x <= 3.0; x += step) {
        double v = hopsim::link::monocycle(x);
        // For PPM the template v is the pulse minus its shifted copy, so the result is R(s) - R(s
        // - shift), with R the pulse's autocorrelation. For PAM v is the pulse alone and shift
        // plays no part.
        if (modulation == Modulation::ppm) v -= hopsim::link::monocycle(x - shift);
        sum += hopsim::link::monocycle(x - s) * v;
    }
    return sum * step;
}

TEST(LinkPulse, ContinuousMonocycleIsTheProgramsPulse) {
    // The reference works on float arguments, so 2e-7, under two float epsilons of 1.19e-7, is
    // about as close as the two can be asked to agree.
    const Monocycle sampled(1, -1, 1);
    for (const float t : {0.0f, 0.05f, 0.0812f, 0.1406f, -0.2f, 0.4f}) {
        EXPECT_NEAR(hopsim::link::monocycle(t), sampled.f_x(t), 2e-7) << t;
    }
}

// One parameter set for LinkResponse; the shift matters to the reference integral under PPM alone.
struct ResponseCase {
    Modulation modulation;
    double shift;
};

class LinkResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(LinkResponse, ClosedFormAndTableMatchTheIntegral) {
    const auto [modulation, shift] = GetParam();
    const PulseResponse response(modulation, shift);
    const double ep = hopsim::link::pulseEnergy();
    // Under PAM with s = 0 the integral is that of the squared pulse, its energy. This ties ep to
    // the waveform before ep is used to scale the tolerances below.
    EXPECT_NEAR(integratedResponse(Modulation::pam, 0.0, 0.0), ep, 1e-12);
    // The points fall on both sides of zero. For the PPM shift 0.156, s = 0.078 lies midway and
    // gives R(0.078) - R(-0.078) = 0, as R is even, which is why the tolerance is relative to the
    // energy and not to the value itself.
    for (const double s : {-0.4, -0.156, -0.03, 0.0, 0.0501, 0.078, 0.156, 0.2345, 0.5, 0.9}) {
        const double integral = integratedResponse(modulation, shift, s);
        EXPECT_NEAR(response.exact(s), integral, 1e-11 * ep) << s;
        EXPECT_NEAR(response(s), integral, 1e-11 * ep) << s;
    }
    // Nothing of the pulse is left past the table's ends.
    EXPECT_EQ(response(response.lowest() - 0.01), 0.0);
    EXPECT_EQ(response(response.highest() + 0.01), 0.0);
    // Shows that cutting to exactly zero past the upper end loses nothing: the integral there is
    // already below 1e-15.
    EXPECT_NEAR(integratedResponse(modulation, shift, response.highest()), 0.0, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Modulations, LinkResponse,
                         testing::Values(ResponseCase{Modulation::ppm, 0.156},
                                         ResponseCase{Modulation::ppm, 0.4},
                                         ResponseCase{Modulation::pam, 0.0}));

// Dividing by the energy removes the pulse's amplitude. With a ratio of -0.6183 the PPM template
// for this shift has energy 2 * (1 + 0.6183) = 3.2366 pulse energies, against 2 for pulses that do
// not overlap.
TEST(LinkPulse, NormalisedAutocorrelationAtTheClassicShift) {
    EXPECT_NEAR(hopsim::link::autocorrelation(0.156) / hopsim::link::pulseEnergy(), -0.6183, 1e-4);
}

// Sets two fields and leaves the others at their defaults; tests adjust those afterwards.
hopsim::link::LinkSettings settingsOf(Modulation modulation, int pulsesPerBit) {
    hopsim::link::LinkSettings settings;
    settings.modulation = modulation;
    settings.pulsesPerBit = pulsesPerBit;
    return settings;
}

TEST(LinkSimulation, ASeedGivesTheSameErrorsOnAnyNumberOfThreads) {
    const HyperHopCode a(10, 1), b(10, 3), c(10, 7);
    const std::vector<const HopCode*> codes{&a, &b, &c};
    for (const Modulation modulation : {Modulation::ppm, Modulation::pam}) {
        const auto settings = settingsOf(modulation, 3);
        // Twenty full blocks and a short one of 77 bits, so that the uneven tail is shared out
        // among the threads too.
        const long long bits = 20 * hopsim::link::bitsPerBlock + 77;
        const auto one = hopsim::link::simulateLink(codes, 4.0, bits, settings, 12345,
                                                    hopsim::Control{}.onThreads(1));
        // 0 is the run's threads, as for a table.
        for (const int threads : {0, 2, 8}) {
            const auto many = hopsim::link::simulateLink(codes, 4.0, bits, settings, 12345,
                                                         hopsim::Control{}.onThreads(threads));
            EXPECT_EQ(many.errors, one.errors) << threads;
            EXPECT_EQ(many.bits, bits);
        }
        // Without errors the equalities above would hold for a simulator that does nothing.
        EXPECT_GT(one.errors, 0);
        // Another seed draws other bits, delays and noise.
        EXPECT_NE(hopsim::link::simulateLink(codes, 4.0, bits, settings, 54321,
                                             hopsim::Control{}.onThreads(8))
                      .errors,
                  one.errors);
    }
}

// The runs of blocks of one run, each simulated apart on its own threads,
// add up to the run's errors, receiver by receiver, for the AWGN walks and
// through drawn channels alike; a range that is no run of its blocks is
// refused.
TEST(LinkSimulation, RunsOfBlocksAddUpToTheWholeRun) {
    const HyperHopCode a(10, 1), b(10, 3), c(10, 7);
    const auto codes = hopsim::link::linkCodesOf({&a, &b, &c});
    // Nine full blocks and one of 77 bits make ten, numbered 0 to 9; the ranges below rely on that
    // count.
    const long long bits = 9 * hopsim::link::bitsPerBlock + 77;
    auto awgn = settingsOf(Modulation::ppm, 3);
    // Counts come back in the order of this list. User 1 has no receiver here but still transmits,
    // at 2 dB, as interference to the other two.
    awgn.receivers = {2, 0};
    awgn.powersDb = {0.0, 2.0, -1.0};
    auto drawn = settingsOf(Modulation::pam, 2);
    drawn.channel.drawn = true;
    drawn.channel.cm = 2;
    drawn.rake = {hopsim::link::RakeKind::strongest, 3};
    for (const auto& settings : {awgn, drawn}) {
        const auto whole = hopsim::link::simulateReceivers(codes, 4.0, bits, settings, 77,
                                                           hopsim::Control{}.onThreads(3));
        std::vector<long long> errors(whole.size(), 0), counted(whole.size(), 0);
        // Half-open ranges that cover blocks 0 to 9 without gap or overlap; {9, 10} is the short
        // last block by itself.
        for (const auto& [first, end] :
             std::vector<std::pair<long long, long long>>{{0, 1}, {1, 4}, {4, 9}, {9, 10}}) {
            // A part is given the bits and the seed of the whole run, not its own share: the block
            // numbers refer to the whole run, and the sums can match only if a block draws the
            // same in both.
            const auto part = hopsim::link::simulateReceiverBlocks(
                codes, 4.0, bits, first, end, settings, 77, hopsim::Control{}.onThreads(2));
            for (std::size_t r = 0; r < part.size(); ++r) {
                errors[r] += part[r].errors;
                counted[r] += part[r].bits;
            }
        }
        for (std::size_t r = 0; r < whole.size(); ++r) {
            EXPECT_GT(whole[r].errors, 0);
            EXPECT_EQ(errors[r], whole[r].errors) << r;
            EXPECT_EQ(counted[r], bits);
        }
    }
    // In turn: a negative start, an empty range, a reversed one, and an end past the tenth block.
    for (const auto& [first, end] :
         std::vector<std::pair<long long, long long>>{{-1, 2}, {3, 3}, {4, 2}, {9, 11}}) {
        expectRefused(
            [&] {
                hopsim::link::simulateReceiverBlocks(codes, 4.0, bits, first, end, awgn, 77,
                                                     hopsim::Control{}.onThreads(1));
            },
            "are no run of the 10 blocks of 9293 bits");
    }
    // The last block of the longest run ends at 2^63 - 1 bits without passing it.
    const long long most = std::numeric_limits<long long>::max();
    // With blocks of 9293 bits, 2^63 - 1 leaves a remainder of 4563, so the last block is short.
    // Computing its end as start plus a full block would overflow long long. Running that one
    // block keeps the test quick.
    const long long last = hopsim::link::blocksOf(most);
    EXPECT_EQ(last, most / hopsim::link::bitsPerBlock + 1);
    EXPECT_EQ(hopsim::link::simulateReceiverBlocks(codes, 4.0, most, last - 1, last, awgn, 77,
                                                   hopsim::Control{}.onThreads(1))
                  .front()
                  .bits,
              most % hopsim::link::bitsPerBlock);
}

TEST(LinkSimulation, ARaisedStopFlagStopsTheRun) {
    const HyperHopCode a(10, 1), b(10, 3);
    // Control holds the flag by address, so the flag has to outlive the run. It is raised before
    // the run begins, which must then end as stopped instead of returning a count.
    std::atomic<bool> stop{true};
    hopsim::Control control;
    control.stop = &stop;
    expectStopped([&] {
        hopsim::link::simulateLink(std::vector<const HopCode*>{&a, &b}, 10.0, 1 << 20, {}, 1,
                                   control.onThreads(4));
    });
}

TEST(LinkSimulation, ProgressComesFromTheCallingThreadInGrowingCounts) {
    const HyperHopCode a(10, 1), b(10, 3), c(10, 7);
    const long long bits = 64 * hopsim::link::bitsPerBlock + 5;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<long long> counts;
    bool elsewhere = false;
    hopsim::Control control;
    // The callback writes elsewhere and counts without a lock, relying on the very property under
    // test, that calls come from the calling thread. Once elsewhere is true it stays true, so a
    // single stray call is enough to fail the test.
    control.progress = [&](long long done, long long total) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        EXPECT_EQ(total, bits);
        counts.push_back(done);
    };
    hopsim::link::simulateLink(std::vector<const HopCode*>{&a, &b, &c}, 6.0, bits,
                               settingsOf(Modulation::ppm, 2), 3, control.onThreads(8));
    EXPECT_FALSE(elsewhere);
    // An assertion that ends the test, because front() and back() below are undefined on an empty
    // vector.
    ASSERT_FALSE(counts.empty());
    // Equal neighbours pass as well: counts may repeat but not fall.
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GT(counts.front(), 0);
    EXPECT_EQ(counts.back(), bits);
}

// What progress does at its first call: throw, or raise the stop flag, in a
// run far too long to end before the threads see it.
class LinkProgressEnds : public testing::TestWithParam<bool> {};

// Both ways of ending start inside the progress callback. A throw must come out of simulateLink
// with its type intact, while a raised flag must end the run as stopped.
TEST_P(LinkProgressEnds, TheRunAndReachesTheCaller) {
    const bool throws = GetParam();
    const HyperHopCode a(10, 1), b(10, 3);
    std::atomic<bool> stop{false};
    int calls = 0;
    hopsim::Control control;
    control.stop = &stop;
    control.progress = [&](long long, long long) {
        ++calls;
        if (throws) throw std::runtime_error("from progress");
        stop = true;
    };
    auto run = [&] {
        // 2^40 bits, about 1.1e12, so returning at all shows that the workers were told to end.
        hopsim::link::simulateLink(std::vector<const HopCode*>{&a, &b}, 10.0, 1LL << 40, {}, 1,
                                   control.onThreads(4));
    };
    if (throws) {
        EXPECT_THROW(run(), std::runtime_error);
    } else {
        expectStopped(run);
    }
    // After the throw or the raised flag, progress must not be called again.
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(ThrowOrStop, LinkProgressEnds, testing::Bool());

// An infinite signal-to-noise ratio removes the noise and a single code leaves no interference, so
// even one decision error would point to the receiver itself.
TEST(LinkSimulation, OneUserWithoutNoiseMakesNoError) {
    const HyperHopCode a(4, 1);
    EXPECT_EQ(hopsim::link::simulateLink(std::vector<const HopCode*>{&a}, INFINITY, 5000,
                                         settingsOf(Modulation::ppm, 1), 7,
                                         hopsim::Control{}.onThreads(2))
                  .errors,
              0);
}

TEST(LinkSimulation, AShiftThatLeavesTheFrameIsRefused) {
    const HyperHopCode a(4, 1);
    hopsim::link::LinkSettings settings;
    settings.ppmShift = 1.0;  // chip 3 of 4 shifted by a whole chip
    expectRefused(
        [&] {
            hopsim::link::simulateLink(std::vector<const HopCode*>{&a}, 5.0, 10, settings, 1,
                                       hopsim::Control{}.onThreads(1));
        },
        "past its frame");
}

// A bit's times are doubles from its start: within 2^37 ns one user in noise
// errs as with chips of 1 ns, past it the chip time is refused (at 1e14 ns the
// PPM shift was lost in the rounding and the user erred tenfold).
TEST(LinkSimulation, ChipTimesPastWhatABitsTimesResolveAreRefused) {
    const HyperHopCode a(4, 1);
    const std::vector<const HopCode*> codes{&a};
    auto settings = settingsOf(Modulation::ppm, 2);
    // The baseline at the default chip time; the far run repeats it with the same seed, so the two
    // counts can be compared almost one to one.
    const auto near =
        hopsim::link::simulateLink(codes, 6.0, 20000, settings, 9, hopsim::Control{}.onThreads(2));
    // 4 frames of 4 chips of 8e9 ns: 1.28e11 ns, just inside.
    settings.chipTime = 8e9;
    const auto far =
        hopsim::link::simulateLink(codes, 6.0, 20000, settings, 9, hopsim::Control{}.onThreads(2));
    // Enough errors for the tolerance of 2 below to mean something. At 1.28e11 ns neighbouring
    // doubles are 2^-16 ns apart, about 1.5e-5, so rounding may still tip a rare close decision.
    EXPECT_GT(near.errors, 50);
    EXPECT_NEAR(static_cast<double>(far.errors), static_cast<double>(near.errors), 2.0);
    // The same 16 chips now span 1.44e11 ns, past 2^37 = 1.374e11.
    settings.chipTime = 9e9;
    expectRefused(
        [&] {
            hopsim::link::simulateLink(codes, 6.0, 10, settings, 9, hopsim::Control{}.onThreads(1));
        },
        "chip_time 9e+09 ns is too long to simulate: with pulses_per_bit 2 and "
        "chips_per_frame 4 a bit's times span 1.44e+11 ns");
    // Here the span would be 1.6e15 ns, where neighbouring doubles are 0.25 ns apart, coarser than
    // a shift such as 0.156 ns.
    settings.chipTime = 1e14;
    expectRefused(
        [&] {
            hopsim::link::simulateLink(codes, 6.0, 10, settings, 9, hopsim::Control{}.onThreads(1));
        },
        "chip_time 1e+14 ns");
    // So are many pulses per bit in frames of ordinary chips.
    settings = settingsOf(Modulation::pam, 1 << 30);
    // 2^30 frames of 4 chips of 100 ns already come to 4.3e11 ns, over the limit although the chip
    // time is ordinary.
    settings.chipTime = 100.0;
    expectRefused(
        [&] {
            hopsim::link::simulateLink(codes, 6.0, 10, settings, 9, hopsim::Control{}.onThreads(1));
        },
        "pulses_per_bit 1073741824");
}

#if !defined(__SANITIZE_ADDRESS__)
// Under an address-space limit of 8 GiB: a bit of 2^30 pulses, whose
// templates alone take 8 GiB on one thread, is refused before anything is
// allocated (0), not a bad_alloc in a worker (102).
[[noreturn]] void manyPulsesUnderALimit() {
    // Sets the soft and the hard limit to 2^33 bytes. The process cannot count on raising it
    // again, so this has to run in a child of its own.
    const rlimit limit{std::uint64_t{1} << 33, std::uint64_t{1} << 33};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(100);
    const HyperHopCode a(4, 1);
    auto settings = settingsOf(Modulation::ppm, 1 << 30);
    settings.chipTime = 0.01;  // a bit of 2^30 frames of 0.04 ns: well inside 2^37 ns
    // Small enough to stay within a frame of 0.04 ns, so that the refusal is about memory and not
    // about the shift.
    settings.ppmShift = 0.001;
    try {
        hopsim::link::simulateLink(std::vector<const HopCode*>{&a}, 6.0, 10, settings, 1,
                                   hopsim::Control{}.onThreads(1));
    } catch (const hopsim::Failure& failure) {
        const bool named =
            std::string(failure.what()).find("1073741824 pulses per bit") != std::string::npos;
        // Both the kind and the message must fit; any other Failure exits with 101. Distinct
        // statuses tell the outcomes apart: 100 when the limit could not be set, 103 when the run
        // returned normally.
        std::_Exit(failure.kind() == hopsim::Failure::Kind::unaffordable && named ? 0 : 101);
    } catch (const std::bad_alloc&) {
        std::_Exit(102);
    }
    std::_Exit(103);
}

TEST(LinkSimulation, TemplatesBeyondMemoryAreRefusedBeforeTheRun) {
    // In this style the child runs the test binary afresh instead of carrying on from a fork of a
    // process that may already have threads. The limit applies to the child and leaves later tests
    // alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(manyPulsesUnderALimit(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace

// The Wilson score interval's ends are the rates pi at which the observed rate
// p lies z standard errors away: (p - pi)^2 = z^2 pi (1 - pi) / n, checked
// from that definition rather than from the closed form.
class LinkWilson : public testing::TestWithParam<std::pair<long long, long long>> {};

// The equation is quadratic in the end, with one root on either side of p, so the two comparisons
// with p settle which root is which. For 5 of 10 the ends are about 0.2366 and 0.7634.
TEST_P(LinkWilson, EndsSolveTheScoreEquationAroundTheRate) {
    const auto [errors, bits] = GetParam();
    const hopsim::link::RateInterval interval = hopsim::link::wilsonInterval(errors, bits);
    const double n = static_cast<double>(bits);
    const double p = static_cast<double>(errors) / n;
    const double z = 1.959963984540054;
    EXPECT_LE(interval.low, p);
    EXPECT_GE(interval.high, p);
    for (const double end : {interval.low, interval.high}) {
        const double residual = (p - end) * (p - end) - z * z * end * (1 - end) / n;
        EXPECT_NEAR(residual, 0.0, 1e-12) << errors << " of " << bits << ", end " << end;
    }
    // With no errors, 0 is itself a root, and with errors in every bit 1 is. These ends are held
    // more tightly than the residual alone would hold them.
    if (errors == 0) EXPECT_NEAR(interval.low, 0.0, 1e-15);
    if (errors == bits) EXPECT_NEAR(interval.high, 1.0, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Counts, LinkWilson,
                         testing::Values(std::pair{0LL, 10LL}, std::pair{5LL, 10LL},
                                         std::pair{10LL, 10LL}, std::pair{1LL, 1000000LL},
                                         std::pair{18666LL, 1000000LL}));

// Zero bits would divide by zero, and a negative count or more errors than bits gives a rate
// outside 0 to 1.
TEST(LinkWilson, RefusesCountsThatAreNoRate) {
    EXPECT_THROW(hopsim::link::wilsonInterval(0, 0), hopsim::Failure);
    EXPECT_THROW(hopsim::link::wilsonInterval(-1, 10), hopsim::Failure);
    EXPECT_THROW(hopsim::link::wilsonInterval(11, 10), hopsim::Failure);
}

namespace {

TEST(LinkReceivers, EachReceiverIsTheLinkWithItsCodeFirst) {
    const HyperHopCode a(10, 1), b(10, 3), c(10, 7);
    hopsim::link::LinkSettings settings;
    settings.pulsesPerBit = 3;
    settings.powersDb = {0.0, 4.0, -3.0};
    // Deliberately not in code order, so that results returned by code index instead of list
    // position would show.
    settings.receivers = {2, 0, 1};
    const auto counts =
        hopsim::link::simulateReceivers(std::vector<const HopCode*>{&a, &b, &c}, 5.0, 5000,
                                        settings, 9, hopsim::Control{}.onThreads(2));
    ASSERT_EQ(counts.size(), 3u);
    hopsim::link::LinkSettings alone;
    alone.pulsesPerBit = 3;
    // Receiver 2 heard alone: its code moves to the front, the others keep their order, and the
    // powers move with their codes, from {0, 4, -3} to {-3, 0, 4}. Equal counts then require the
    // draws to follow the users, not their positions.
    alone.powersDb = {-3.0, 0.0, 4.0};
    EXPECT_EQ(counts[0].errors,
              hopsim::link::simulateLink(std::vector<const HopCode*>{&c, &a, &b}, 5.0, 5000, alone,
                                         9, hopsim::Control{}.onThreads(2))
                  .errors);
    alone.powersDb = settings.powersDb;
    EXPECT_EQ(counts[1].errors,
              hopsim::link::simulateLink(std::vector<const HopCode*>{&a, &b, &c}, 5.0, 5000, alone,
                                         9, hopsim::Control{}.onThreads(2))
                  .errors);
    // The faint third user's receiver suffers most.
    EXPECT_GT(counts[0].errors, counts[2].errors);
}

TEST(LinkReceivers, BadReceiversAndPowersAreRefused) {
    const HyperHopCode a(10, 1), b(10, 3);
    const std::vector<const HopCode*> codes{&a, &b};
    // Takes the settings by value, so a case is tried on a copy while the caller goes on altering
    // its own.
    auto refused = [&](hopsim::link::LinkSettings settings, const char* text) {
        expectRefused(
            [&] {
                hopsim::link::simulateReceivers(codes, 5.0, 10, settings, 1,
                                                hopsim::Control{}.onThreads(1));
            },
            text);
    };
    hopsim::link::LinkSettings settings;
    settings.receivers = {0, 2};
    refused(settings, "users 0 ... 1");
    settings.receivers = {1, 1};
    refused(settings, "list user 1 twice");
    // The list is emptied first so that the bad powers are the sole reason left to refuse.
    settings.receivers = {};
    settings.powersDb = {0.0};
    refused(settings, "one power per code");
    settings.powersDb = {0.0, INFINITY};
    refused(settings, "finite");
    settings.powersDb = {};
    // These receivers are valid for simulateReceivers, but simulateLink returns a single count, so
    // it refuses the list and its message names the function to call.
    settings.receivers = {0, 1};
    expectRefused(
        [&] {
            hopsim::link::simulateLink(codes, 5.0, 10, settings, 1, hopsim::Control{}.onThreads(1));
        },
        "simulateReceivers");
}

}  // namespace
