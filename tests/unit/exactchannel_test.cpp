#include "exactchannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "exactber.h"
#include "failure_of.h"
#include "link.h"

namespace {

using hopsim::link::LinkCode;
using hopsim::link::LinkSettings;

const std::vector<LinkCode> codes{{{0, 2, 1}, 3}, {{1, 0, 2}, 3}, {{2, 1, 0}, 3}};

hopsim::channel::Realisation taps(std::vector<double> delays,
                                  std::vector<std::complex<double>> gains) {
    hopsim::channel::Realisation realisation;
    realisation.delays = std::move(delays);
    realisation.gains = std::move(gains);
    return realisation;
}

// One path of gain 1 for every user is the AWGN link: the same rate, whole
// chips and continuous delays, with powers and every receiver.
TEST(ExactChannel, OneTapOfGainOneIsTheAwgnRate) {
    for (const bool synchronous : {true, false}) {
        LinkSettings settings;
        settings.pulsesPerBit = 2;
        settings.synchronous = synchronous;
        settings.powersDb = {0.0, 2.0, -1.0};
        settings.receivers = {0, 1, 2};
        const double tolerance = synchronous ? 1e-9 : 1e-4;
        const auto awgn = hopsim::link::exactRates(codes, {4.0}, settings, tolerance,
                                                   hopsim::Control{}.onThreads(2));
        settings.channel.fixed = {taps({0.0}, {1.0})};
        settings.rake = {hopsim::link::RakeKind::first, 2};
        const auto through = hopsim::link::exactChannelRates(codes, {4.0}, settings, tolerance,
                                                             hopsim::Control{}.onThreads(2));
        ASSERT_EQ(through.size(), 3u);
        for (std::size_t r = 0; r < 3; ++r) {
            EXPECT_NEAR(through[r][0].ber, awgn[r][0].ber,
                        through[r][0].absError + awgn[r][0].absError);
        }
    }
}

TEST(ExactChannel, RefusesAModelJitterNoRealisationAndStops) {
    LinkSettings settings;
    settings.synchronous = true;
    expectRefused(
        [&] {
            hopsim::link::exactChannelRates(codes, {5.0}, settings, 1e-3,
                                            hopsim::Control{}.onThreads(1));
        },
        "needs fixed channel realisations");
    settings.channel.drawn = true;
    expectRefused(
        [&] {
            hopsim::link::exactChannelRates(codes, {5.0}, settings, 1e-3,
                                            hopsim::Control{}.onThreads(1));
        },
        "average over realisations");
    settings.channel.drawn = false;
    settings.channel.fixed = {taps({0.0, 0.5}, {0.8, 0.6})};
    settings.jitterRms = 0.1;
    expectRefused(
        [&] {
            hopsim::link::exactChannelRates(codes, {5.0}, settings, 1e-3,
                                            hopsim::Control{}.onThreads(1));
        },
        "no jitter");
    settings.jitterRms = 0.0;
    settings.channel.fixed.push_back(taps({0.0}, {1.0}));
    expectRefused(
        [&] {
            hopsim::link::exactChannelRates(codes, {5.0}, settings, 1e-3,
                                            hopsim::Control{}.onThreads(1));
        },
        "3 users, 2 realisations");
    settings.channel.fixed.pop_back();
    std::atomic<bool> stop{true};
    hopsim::Control control;
    control.stop = &stop;
    expectStopped([&] {
        hopsim::link::exactChannelRates(codes, {5.0}, settings, 1e-3, control.onThreads(2));
    });
}

}  // namespace
