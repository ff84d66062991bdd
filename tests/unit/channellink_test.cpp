// The link through multipath channels: a one-tap channel is the AWGN link, a
// Rake on a known two-path channel against its closed form, the jitter's own
// stream, and the refusals.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "channel.h"
#include "exactber.h"
#include "failure_of.h"
#include "hopcode.h"
#include "link.h"

namespace {

using hopsim::link::LinkCode;
using hopsim::link::LinkSettings;
using hopsim::link::Modulation;
using hopsim::link::RakeKind;

hopsim::channel::Realisation realisationOf(std::vector<double> delays,
                                           std::vector<std::complex<double>> gains) {
    hopsim::channel::Realisation realisation;
    realisation.delays = std::move(delays);
    realisation.gains = std::move(gains);
    return realisation;
}

LinkSettings drawnSettings(Modulation modulation) {
    LinkSettings settings;
    settings.modulation = modulation;
    settings.pulsesPerBit = 2;
    settings.channel.drawn = true;
    settings.channel.model = hopsim::channel::Model::ieee802153a;
    settings.channel.cm = 1;
    settings.rake = {RakeKind::strongest, 5};
    return settings;
}

class ChannelLinkModulation : public testing::TestWithParam<Modulation> {};

// The channel's walk, its pairs and its noise give the AWGN link's errors
// for the same seed: the bits, delays and noise drawn from the same streams,
// whether synchronous or not, with powers and another receiver.
TEST_P(ChannelLinkModulation, OneTapOfGainOneIsTheAwgnLink) {
    const HyperHopCode a(10, 1), b(10, 3), c(10, 7);
    const std::vector<const HopCode*> codes{&a, &b, &c};
    const long long bits = 12 * hopsim::link::bitsPerBlock + 5;
    for (const bool synchronous : {false, true}) {
        LinkSettings settings;
        settings.modulation = GetParam();
        settings.pulsesPerBit = 3;
        settings.synchronous = synchronous;
        settings.powersDb = {0.0, 2.0, -1.0};
        settings.receivers = {0, 2};
        const auto awgn = hopsim::link::simulateReceivers(codes, 3.0, bits, settings, 99,
                                                          hopsim::Control{}.onThreads(4));
        settings.channel.fixed = {realisationOf({0.0}, {1.0})};
        settings.rake = {RakeKind::first, 3};
        const auto through = hopsim::link::simulateReceivers(codes, 3.0, bits, settings, 99,
                                                             hopsim::Control{}.onThreads(4));
        for (std::size_t r = 0; r < awgn.size(); ++r) {
            EXPECT_GT(awgn[r].errors, 0);
            EXPECT_EQ(through[r].errors, awgn[r].errors) << synchronous << " receiver " << r;
        }
    }
}

// Drawn channels come from their own streams: the same errors on any number
// of threads, other errors than the AWGN link's; a jitter too small to move
// any output draws from a stream apart from the bits' and changes nothing.
TEST_P(ChannelLinkModulation, DrawnChannelsAndJitterKeepTheBitsStreams) {
    const HyperHopCode a(10, 1), b(10, 3), c(10, 7);
    const std::vector<const HopCode*> codes{&a, &b, &c};
    const long long bits = 8 * hopsim::link::bitsPerBlock;
    LinkSettings settings = drawnSettings(GetParam());
    const auto one =
        hopsim::link::simulateLink(codes, 6.0, bits, settings, 7, hopsim::Control{}.onThreads(1));
    EXPECT_EQ(
        hopsim::link::simulateLink(codes, 6.0, bits, settings, 7, hopsim::Control{}.onThreads(6))
            .errors,
        one.errors);
    LinkSettings awgn;
    awgn.modulation = GetParam();
    awgn.pulsesPerBit = 2;
    EXPECT_NE(hopsim::link::simulateLink(codes, 6.0, bits, awgn, 7, hopsim::Control{}.onThreads(6))
                  .errors,
              one.errors);
    settings.jitterRms = 1e-15;
    EXPECT_EQ(
        hopsim::link::simulateLink(codes, 6.0, bits, settings, 7, hopsim::Control{}.onThreads(6))
            .errors,
        one.errors);
    settings.jitterRms = 0.3;
    EXPECT_GT(
        hopsim::link::simulateLink(codes, 6.0, bits, settings, 7, hopsim::Control{}.onThreads(6))
            .errors,
        one.errors);
}

INSTANTIATE_TEST_SUITE_P(Both, ChannelLinkModulation,
                         testing::Values(Modulation::ppm, Modulation::pam));

struct RakeCase {
    Modulation modulation;
    RakeKind kind;
    int fingers;
};

class ChannelLinkRake : public testing::TestWithParam<RakeCase> {};

// One user of one pulse a bit, frames far longer than the channel, two paths
// 0.1 ns apart (their pulses overlap) of gains Re(0.6 + 0.3i) and Re(-0.8 +
// 0.5i): the statistic is normal with mean m_b = sum over paths j and fingers
// f of g_j g_f c(d_j - d_f + shift_b) (negated for a PAM one) and variance
// N0/2 sum over fingers f, f' of g_f g_f' R_v(d_f - d_f'), so BER =
// (Q(m_0 / s) + Q(-m_1 / s)) / 2.
TEST_P(ChannelLinkRake, TwoPathsAgainstTheClosedForm) {
    const RakeCase rake = GetParam();
    const std::vector<LinkCode> codes{LinkCode{{0}, 16}};
    LinkSettings settings;
    settings.modulation = rake.modulation;
    settings.channel.fixed = {realisationOf({0.0, 0.1}, {{0.6, 0.3}, {-0.8, 0.5}})};
    settings.rake = {rake.kind, rake.fingers};
    const double ebn0Db = 5.0;
    const long long bits = 400'000;
    const auto count = hopsim::link::simulateLink(codes, ebn0Db, bits, settings, 3,
                                                  hopsim::Control{}.onThreads(8));

    const std::vector<double> delays{0.0, 0.1}, gains{0.6, -0.8};
    // all: both; strongest 1: the second; first 1: the first.
    std::vector<std::size_t> fingers{0, 1};
    if (rake.kind == RakeKind::strongest && rake.fingers == 1) fingers = {1};
    if (rake.kind == RakeKind::first && rake.fingers == 1) fingers = {0};
    const bool ppm = rake.modulation == Modulation::ppm;
    const hopsim::link::PulseResponse response(rake.modulation, ppm ? 0.156 : 0.0);
    double m0 = 0.0, m1 = 0.0, variance = 0.0;
    for (std::size_t j = 0; j < 2; ++j) {
        for (const std::size_t f : fingers) {
            const double offset = delays[j] - delays[f];
            m0 += gains[j] * gains[f] * response.exact(offset);
            m1 += gains[j] * gains[f] *
                  (ppm ? response.exact(offset + 0.156) : -response.exact(offset));
        }
    }
    for (const std::size_t f : fingers) {
        for (const std::size_t g : fingers) {
            variance +=
                gains[f] * gains[g] * response.templateAutocorrelation(delays[f] - delays[g]);
        }
    }
    const double halfN0 = 0.5 * hopsim::link::pulseEnergy() / std::pow(10.0, ebn0Db / 10.0);
    const double s = std::sqrt(halfN0 * variance);
    const double expected =
        0.5 * (hopsim::link::gaussianTail(m0 / s) + hopsim::link::gaussianTail(-m1 / s));
    const double n = static_cast<double>(bits);
    EXPECT_GT(expected, 1e-3);
    EXPECT_NEAR(static_cast<double>(count.errors), expected * n,
                5.0 * std::sqrt(n * expected) + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Fingers, ChannelLinkRake,
                         testing::Values(RakeCase{Modulation::ppm, RakeKind::all, 1},
                                         RakeCase{Modulation::ppm, RakeKind::strongest, 1},
                                         RakeCase{Modulation::ppm, RakeKind::first, 1},
                                         RakeCase{Modulation::pam, RakeKind::all, 1},
                                         RakeCase{Modulation::pam, RakeKind::strongest, 1},
                                         RakeCase{Modulation::pam, RakeKind::first, 4}));

// One user, no noise, PPM: a template moved by e sees its pulse at -e, so a
// zero is wrong where c(-e) < 0 and a one where c(shift - e) >= 0; the rate
// is that probability over e ~ N(0, rms^2), integrated here on a fine grid.
TEST(ChannelLinkJitter, AloneAgainstItsIntegral) {
    const std::vector<LinkCode> codes{LinkCode{{0}, 16}};
    LinkSettings settings;
    settings.jitterRms = 0.1;
    const long long bits = 200'000;
    const auto count = hopsim::link::simulateLink(codes, INFINITY, bits, settings, 5,
                                                  hopsim::Control{}.onThreads(8));
    const hopsim::link::PulseResponse response(Modulation::ppm, 0.156);
    double expected = 0.0;
    const double step = 1e-4;
    for (double e = -1.0; e <= 1.0; e += step) {
        const double density = std::exp(-0.5 * e * e / 0.01) / (0.1 * std::sqrt(2.0 * M_PI));
        const double wrong =
            0.5 * (response.exact(-e) < 0.0) + 0.5 * (response.exact(0.156 - e) >= 0.0);
        expected += wrong * density * step;
    }
    const double n = static_cast<double>(bits);
    EXPECT_GT(expected, 1e-2);
    EXPECT_NEAR(static_cast<double>(count.errors), expected * n,
                5.0 * std::sqrt(n * expected) + 1.0);
}

#if !defined(__SANITIZE_ADDRESS__)
// Under an address-space limit of 1 GiB: an all-finger Rake on a fixed
// channel of 6000 taps for two users makes some 10^8 (tap, finger) pairs,
// 4 GB, refused before they are made (0), not a bad_alloc (102).
[[noreturn]] void densePairsUnderALimit() {
    const rlimit limit{std::uint64_t{1} << 30, std::uint64_t{1} << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(100);
    hopsim::channel::Realisation dense;
    for (int i = 0; i < 6000; ++i) {
        dense.delays.push_back(0.01 * i);
        dense.gains.emplace_back(1.0, 0.0);
    }
    LinkSettings settings;
    settings.channel.fixed = {dense};
    const std::vector<LinkCode> codes{LinkCode{{0}, 16}, LinkCode{{3}, 16}};
    try {
        hopsim::link::simulateLink(codes, 6.0, 10, settings, 1, hopsim::Control{}.onThreads(1));
    } catch (const hopsim::Failure& failure) {
        const bool named =
            std::string(failure.what()).find("(tap, finger) pairs") != std::string::npos;
        std::_Exit(failure.kind() == hopsim::Failure::Kind::unaffordable && named ? 0 : 101);
    } catch (const std::bad_alloc&) {
        std::_Exit(102);
    }
    std::_Exit(103);
}

TEST(ChannelLinkSettings, PairsBeyondMemoryAreRefusedBeforeTheyAreMade) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(densePairsUnderALimit(), testing::ExitedWithCode(0), "");
}
#endif

TEST(ChannelLinkSettings, BadChannelsRakesAndJitterAreRefused) {
    const HyperHopCode a(10, 1), b(10, 3);
    const std::vector<const HopCode*> codes{&a, &b};
    auto refused = [&](const LinkSettings& settings, const char* text) {
        expectRefused(
            [&] {
                hopsim::link::simulateLink(codes, 5.0, 10, settings, 1,
                                           hopsim::Control{}.onThreads(1));
            },
            text);
    };
    LinkSettings settings = drawnSettings(Modulation::ppm);
    settings.channel.cm = 5;
    refused(settings, "1 ... 4, not 5");
    settings.channel.cm = 1;
    settings.rake = {RakeKind::strongest, 0};
    refused(settings, "at least one finger, not 0");
    settings.rake = {RakeKind::first, -2};
    refused(settings, "at least one finger, not -2");
    settings.rake = {RakeKind::all, 0};
    settings.jitterRms = -0.1;
    refused(settings, "jitter_rms");
    settings.jitterRms = NAN;
    refused(settings, "jitter_rms");
    settings.jitterRms = 0.0;
    settings.channel.fixed = {realisationOf({0.0}, {1.0})};
    refused(settings, "not both");
    settings.channel.drawn = false;
    settings.channel.fixed.assign(3, realisationOf({0.0}, {1.0}));
    refused(settings, "one per user: 2 users, 3 realisations");
    settings.channel.fixed = {realisationOf({}, {})};
    refused(settings, "at least one path");
    settings.channel.fixed = {realisationOf({0.0, 1.0}, {1.0})};
    refused(settings, "one gain per delay");
    settings.channel.fixed = {realisationOf({-1.0}, {1.0})};
    refused(settings, "negative");
    settings.channel.fixed = {realisationOf({0.0, NAN}, {1.0, 1.0})};
    refused(settings, "finite");
    settings.channel.fixed = {realisationOf({0.0}, {{0.0, 1.0}})};
    refused(settings, "energy in the real parts");
    settings.channel.fixed = {realisationOf({0.0}, {1.0})};
    expectRefused(
        [&] {
            hopsim::link::exactRates(hopsim::link::linkCodesOf(codes), {5.0}, settings, 1e-3,
                                     hopsim::Control{}.onThreads(1));
        },
        "no channel and no jitter");
}

}  // namespace
