#include "channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "failure_of.h"

namespace {

using hopsim::channel::Figures;
using hopsim::channel::Model;
using hopsim::channel::Realisation;

// The figures of many realisations: the mean of each and its spread (n - 1)
// over the realisations.
struct Summary {
    double mean[4] = {};
    double spread[4] = {};
    double energyMean = 0.0;
    double energySpread = 0.0;
};

Summary summarise(const std::vector<Realisation>& rs, double sampleTime) {
    std::vector<std::vector<double>> values(5);
    for (const Realisation& r : rs) {
        const Figures f = hopsim::channel::figures(r, sampleTime);
        values[0].push_back(f.meanExcessDelay);
        values[1].push_back(f.rmsDelay);
        values[2].push_back(static_cast<double>(f.paths10dB));
        values[3].push_back(static_cast<double>(f.paths85));
        values[4].push_back(f.energyDb);
    }
    const auto n = static_cast<double>(rs.size());
    double means[5], spreads[5];
    for (int k = 0; k < 5; ++k) {
        const std::vector<double>& v = values[static_cast<std::size_t>(k)];
        means[k] = std::accumulate(v.begin(), v.end(), 0.0) / n;
        double sum = 0.0;
        for (const double x : v) sum += (x - means[k]) * (x - means[k]);
        spreads[k] = std::sqrt(sum / (n - 1));
    }
    Summary s;
    for (int k = 0; k < 4; ++k) s.mean[k] = means[k], s.spread[k] = spreads[k];
    s.energyMean = means[4];
    s.energySpread = spreads[4];
    return s;
}

// The model characteristics of IEEE P802.15-02/490r1-SG3a, Table 2: the mean
// excess delay, RMS delay, NP10dB and NP(85%) of the report's 100
// realisations per model, sampled at 0.167 ns.
struct Published3a {
    int cm;
    double figure[4];
    // The printed precision of each figure: the RMS delays are whole ns.
    double printed[4];
};

class Report3a : public testing::TestWithParam<Published3a> {};

// The published figures are themselves means of 100 realisations: the
// generator's mean of 1000 is held to them within three standard errors of
// the difference of the two sample means (the spread of a figure over the
// realisations, measured here, over sqrt(100) and sqrt(1000)) plus half the
// printed precision.  A wrong rate or decay moves a figure by several of
// these; the seed makes the check deterministic.
TEST_P(Report3a, SampledFiguresMatchTheReportsModelCharacteristics) {
    const Published3a& published = GetParam();
    const int count = 1000;
    const Summary s = summarise(
        hopsim::channel::realisations(Model::ieee802153a, published.cm, count, 2003), 0.167);
    const char* names[] = {"mean excess delay", "RMS delay", "NP10dB", "NP(85%)"};
    for (int k = 0; k < 4; ++k) {
        const double error = s.spread[k] * std::sqrt(1.0 / count + 1.0 / 100);
        EXPECT_NEAR(s.mean[k], published.figure[k], 3.0 * error + published.printed[k] / 2)
            << names[k] << " of CM" << published.cm;
    }
    // The energy: 0 dB before the band limit, then shadowed by sigma_x = 3 dB;
    // the report's energy means (-0.4 ... 0.3 dB) and spreads (2.7 ... 3.1 dB).
    EXPECT_NEAR(s.energyMean, 0.0, 0.6);
    EXPECT_NEAR(s.energySpread, 3.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Channel, Report3a,
                         testing::Values(Published3a{1, {5.0, 5, 12.5, 20.8}, {0.1, 1, 0.1, 0.1}},
                                         Published3a{2, {9.9, 8, 15.3, 33.9}, {0.1, 1, 0.1, 0.1}},
                                         Published3a{3, {15.9, 15, 24.9, 64.7}, {0.1, 1, 0.1, 0.1}},
                                         Published3a{
                                             4, {30.1, 25, 41.2, 123.3}, {0.1, 1, 0.1, 0.1}}));

// The taps of an 802.15.3a realisation count the rates of both processes:
// clusters start while T < 10 Gamma (the first at 0, or at an exponential t0,
// always drawn), so their mean number is 1 + Lambda 10 Gamma for LOS and
// 1 + Lambda c - (1 - e^(-Lambda c)), c = 10 Gamma, for NLOS (the mean of
// Lambda (c - t0)+); each holds 1 + Poisson(lambda 10 gamma) rays.  The mean
// count of 1000 realisations within 4 of its standard errors.
TEST(Channel, Ieee3aTapsCountTheClusterAndRayRates) {
    struct Rates {
        int cm;
        double clusterRate, rayRate, clusterDecay, rayDecay;
        bool nlos;
    };
    for (const Rates& p :
         {Rates{1, 0.0233, 2.5, 7.1, 4.3, false}, Rates{2, 0.4, 0.5, 5.5, 6.7, true},
          Rates{3, 0.0667, 2.1, 14.0, 7.9, true}, Rates{4, 0.0667, 2.1, 24.0, 12.0, true}}) {
        const double c = p.clusterRate * 10.0 * p.clusterDecay;
        const double clusters = p.nlos ? 1.0 + c - (1.0 - std::exp(-c)) : 1.0 + c;
        const double expected = clusters * (1.0 + p.rayRate * 10.0 * p.rayDecay);
        std::vector<double> taps;
        for (const Realisation& r :
             hopsim::channel::realisations(Model::ieee802153a, p.cm, 1000, 31)) {
            taps.push_back(static_cast<double>(r.delays.size()));
        }
        const double mean = std::accumulate(taps.begin(), taps.end(), 0.0) / 1000.0;
        double sum = 0.0;
        for (const double t : taps) sum += (t - mean) * (t - mean);
        EXPECT_NEAR(mean, expected, 4.0 * std::sqrt(sum / 999.0 / 1000.0)) << "CM" << p.cm;
    }
}

TEST(Channel, RealisationsStartAtTheFirstArrivalInAscendingDelay) {
    for (const Model model : {Model::ieee802153a, Model::ieee802154a}) {
        for (int cm = 1; cm <= hopsim::channel::channelModels(model); ++cm) {
            for (const Realisation& r : hopsim::channel::realisations(model, cm, 20, 5)) {
                ASSERT_FALSE(r.delays.empty());
                ASSERT_EQ(r.delays.size(), r.gains.size());
                EXPECT_EQ(r.delays.front(), 0.0);
                EXPECT_TRUE(std::is_sorted(r.delays.begin(), r.delays.end()));
                EXPECT_GE(r.arrival, 0.0);
                if (model == Model::ieee802153a) {
                    for (const auto& g : r.gains) EXPECT_EQ(g.imag(), 0.0);
                }
            }
        }
    }
}

// A line-of-sight model has its first cluster at 0, a NLOS one of flag 1 at an
// exponential delay of mean 1 / Lambda.
TEST(Channel, NlosFirstClustersArriveAtAnExponentialDelay) {
    const auto mean = [](Model model, int cm) {
        double sum = 0.0;
        const auto rs = hopsim::channel::realisations(model, cm, 2000, 11);
        for (const Realisation& r : rs) sum += r.arrival;
        return sum / static_cast<double>(rs.size());
    };
    EXPECT_EQ(mean(Model::ieee802153a, 1), 0.0);
    EXPECT_EQ(mean(Model::ieee802154a, 4), 0.0);
    // The mean of 2000 exponentials within 4 standard errors (1 / (Lambda sqrt 2000)).
    EXPECT_NEAR(mean(Model::ieee802153a, 3), 1 / 0.0667, 4 / 0.0667 / std::sqrt(2000.0));
    EXPECT_NEAR(mean(Model::ieee802154a, 2), 1 / 0.12, 4 / 0.12 / std::sqrt(2000.0));
}

// The energy of an 802.15.4a realisation is its shadowing alone: normal in dB
// of the table's sigma_S.
TEST(Channel, Ieee4aEnergyIsShadowedBySigmaS) {
    const double sigma[] = {2.22, 3.51, 1.9, 3.9, 0.83, 2.0, 6.0, 6.0};
    for (int cm = 1; cm <= 8; ++cm) {
        const int count = 2000;
        const Summary s =
            summarise(hopsim::channel::realisations(Model::ieee802154a, cm, count, 4), 0.0);
        // Standard errors of a normal sample: sigma / sqrt(n), sigma / sqrt(2 (n - 1)).
        EXPECT_NEAR(s.energyMean, 0.0, 4 * sigma[cm - 1] / std::sqrt(count)) << cm;
        EXPECT_NEAR(s.energySpread, sigma[cm - 1], 4 * sigma[cm - 1] / std::sqrt(2.0 * count))
            << cm;
    }
}

// Industrial NLOS (CM8) is a single cluster on a tapped delay line of 1 / 6 GHz
// whose mean power rises and decays as (1 - chi e^(-t/gamma_rise)) e^(-t/gamma_1):
// its mean excess delay and RMS delay follow from that shape (integrals of
// t^k e^(-t/g), with g = gamma_1 and gamma_1 gamma_rise / (gamma_1 + gamma_rise)),
// up to the spread of the Nakagami fading around it.
TEST(Channel, Ieee4aRisingFirstClusterHasItsShapesDelays) {
    const double chi = 0.99, rise = 4.0, decay = 19.7;
    const double both = rise * decay / (rise + decay);
    const auto moment = [&](int k) {
        const double factorial = k == 0 ? 1 : k == 1 ? 1 : 2;
        return factorial * (std::pow(decay, k + 1) - chi * std::pow(both, k + 1));
    };
    const double mean = moment(1) / moment(0);
    const double rms = std::sqrt(moment(2) / moment(0) - mean * mean);
    const auto rs = hopsim::channel::realisations(Model::ieee802154a, 8, 1000, 8);
    const Summary s = summarise(rs, 0.0);
    EXPECT_NEAR(s.mean[0], mean, 3 * s.spread[0] / std::sqrt(1000.0) + 0.05);
    EXPECT_NEAR(s.mean[1], rms, 3 * s.spread[1] / std::sqrt(1000.0) + 0.05);
    // Rays every 1 / fs while tau < 10 gamma_1: 1183 taps.
    ASSERT_EQ(rs[0].delays.size(), 1183u);
    for (std::size_t i = 1; i < rs[0].delays.size(); ++i) {
        ASSERT_NEAR(rs[0].delays[i] - rs[0].delays[i - 1], 1.0 / 6.0, 1e-9);
    }
}

// The paths of 802.15.4a carry a phase uniform over the circle.
TEST(Channel, Ieee4aPhasesAreUniform) {
    std::complex<double> sum = 0.0;
    long long taps = 0;
    for (const Realisation& r : hopsim::channel::realisations(Model::ieee802154a, 1, 500, 9)) {
        for (const auto& g : r.gains) sum += g / std::abs(g), ++taps;
    }
    EXPECT_LT(std::abs(sum) / static_cast<double>(taps), 4 / std::sqrt(static_cast<double>(taps)));
}

TEST(Channel, SeedGivesTheSameRealisationsWhateverTheirCount) {
    const auto many = hopsim::channel::realisations(Model::ieee802154a, 3, 5, 42);
    const auto few = hopsim::channel::realisations(Model::ieee802154a, 3, 2, 42);
    for (std::size_t i = 0; i < few.size(); ++i) {
        EXPECT_EQ(few[i].delays, many[i].delays);
        EXPECT_EQ(few[i].gains, many[i].gains);
    }
    const auto other = hopsim::channel::realisations(Model::ieee802154a, 3, 2, 43);
    EXPECT_NE(other[0].delays, few[0].delays);
}

// A tap on the output grid passes the low-pass unchanged (N times a filter
// whose centre is 1 / N up to the window); the taps' figures are their own.
TEST(Channel, FiguresOfKnownTaps) {
    Realisation two;
    two.delays = {0.0, 10.0};
    two.gains = {1.0, std::complex<double>(0.0, -0.5)};
    const Figures f = hopsim::channel::figures(two);
    EXPECT_DOUBLE_EQ(f.meanExcessDelay, 10.0 * 0.25 / 1.25);
    EXPECT_NEAR(f.rmsDelay, std::sqrt(100 * 0.2 * 0.8), 1e-12);
    EXPECT_EQ(f.paths10dB, 2);  // 0.25 > 0.1
    EXPECT_EQ(f.paths85, 2);    // 1 of 1.25 is 80 %
    EXPECT_NEAR(f.energyDb, 10 * std::log10(1.25), 1e-12);

    Realisation one;
    one.delays = {0.0};
    one.gains = {1.0};
    const std::vector<std::complex<double>> h = hopsim::channel::sampled(one, 0.167);
    ASSERT_FALSE(h.empty());
    EXPECT_NEAR(h[0].real(), 1.0, 0.02);
    const Figures g = hopsim::channel::figures(one, 0.167);
    EXPECT_EQ(g.paths10dB, 1);
    EXPECT_EQ(g.meanExcessDelay, 0.0);
}

TEST(Channel, BadArgumentsAreRefused) {
    expectRefused([] { hopsim::channel::modelOf("802.15.3b"); }, "\"802.15.3a\" or \"802.15.4a\"");
    expectRefused([] { hopsim::channel::realisations(Model::ieee802153a, 5, 1, 1); },
                  "CM1 to CM4, not CM5");
    expectRefused([] { hopsim::channel::realisations(Model::ieee802154a, 0, 1, 1); },
                  "CM1 to CM8, not CM0");
    expectRefused([] { hopsim::channel::realisations(Model::ieee802154a, 9, 1, 1); },
                  "CM1 to CM8, not CM9");
    expectRefused([] { hopsim::channel::realisations(Model::ieee802154a, 1, 0, 1); },
                  "at least one realisation");
    expectRefused([] { hopsim::channel::realisations(Model::ieee802153a, 1, 1, 1, 3.0); },
                  "no path loss");
    expectRefused([] { hopsim::channel::realisations(Model::ieee802154a, 1, 1, 1, -1.0); },
                  "distance");
    Realisation empty;
    expectRefused([&] { hopsim::channel::figures(empty); }, "at least one tap");
    Realisation uneven;
    uneven.delays = {0.0, 1.0};
    uneven.gains = {1.0};
    expectRefused([&] { hopsim::channel::figures(uneven); }, "one gain per delay");
    Realisation silent;
    silent.delays = {0.0};
    silent.gains = {0.0};
    expectRefused([&] { hopsim::channel::figures(silent); }, "without energy");
    Realisation one;
    one.delays = {0.0};
    one.gains = {1.0};
    expectRefused([&] { hopsim::channel::figures(one, -0.1); }, "sample_time");
}

// The path loss of the report's table, PL0 + 10 n log10(d): CM1 43.9 dB and n = 1.79.
TEST(Channel, Ieee4aPathLossAttenuatesTheRealisation) {
    EXPECT_NEAR(hopsim::channel::pathLossDb(1, 10.0), 43.9 + 17.9, 1e-12);
    const auto near = hopsim::channel::realisations(Model::ieee802154a, 1, 1, 3);
    const auto far = hopsim::channel::realisations(Model::ieee802154a, 1, 1, 3, 10.0);
    EXPECT_NEAR(
        hopsim::channel::figures(near[0]).energyDb - hopsim::channel::figures(far[0]).energyDb,
        61.8, 1e-9);
}

}  // namespace
