#include "gaussianpulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "failure_of.h"
#include "pulsecorrelation.h"

namespace {

using hopsim::pulse::GaussianPulse;

// integral of p(t) q(t - s) dt by the trapezoidal rule straight from the
// waveforms: the reference the closed form is held to.
double integrated(const GaussianPulse& p, const GaussianPulse& q, double s) {
    const double reach = 6.0 * std::max(p.tau(), q.tau()) + std::abs(s);
    const double step = std::min(p.tau(), q.tau()) / 2000.0;
    double sum = 0.0;
    for (double t = -reach; t <= reach; t += step) sum += p(t) * q(t - s);
    return sum * step;
}

TEST(GaussianPulse, MonocycleIsTheLinksPulse) {
    const GaussianPulse w = GaussianPulse::monocycle();
    for (const double t : {0.0, 0.05, 0.0812, 0.1406, -0.2, 0.4}) {
        EXPECT_NEAR(w(t), hopsim::link::monocycle(t), 1e-14) << t;
    }
    EXPECT_NEAR(w.energy(), hopsim::link::pulseEnergy(), 1e-14);
    for (const double s : {0.0, 0.1, 0.156, -0.3}) {
        EXPECT_NEAR(hopsim::pulse::correlation(w, w, s), hopsim::link::autocorrelation(s), 1e-14);
    }
}

TEST(GaussianPulse, HermitePolynomials) {
    for (const double x : {-1.5, 0.0, 0.3, 2.0}) {
        EXPECT_DOUBLE_EQ(hopsim::pulse::hermite(0, x), 1.0);
        EXPECT_NEAR(hopsim::pulse::hermite(3, x), 8 * x * x * x - 12 * x, 1e-12);
        EXPECT_NEAR(hopsim::pulse::hermite(4, x), 16 * std::pow(x, 4) - 48 * x * x + 12, 1e-12);
    }
}

struct Pair {
    int m;
    double tauM;
    int n;
    double tauN;
    double s;
};

class ClosedFormCorrelation : public testing::TestWithParam<Pair> {};

// Auto- and cross-correlations of derivatives of orders and widths of every
// kind (odd with even gives an odd function of s, a zero at 0), against the
// trapezoidal rule, which is exact to rounding for these smooth, fast-decaying
// integrands on a grid of tau / 2000.
TEST_P(ClosedFormCorrelation, MatchesNumericalIntegration) {
    const Pair& c = GetParam();
    const GaussianPulse p(c.m, c.tauM), q(c.n, c.tauN);
    EXPECT_NEAR(hopsim::pulse::correlation(p, q, c.s), integrated(p, q, c.s), 1e-9)
        << c.m << " " << c.n << " " << c.s;
}

INSTANTIATE_TEST_SUITE_P(GaussianPulse, ClosedFormCorrelation,
                         testing::Values(Pair{0, 0.3, 0, 0.3, 0.1}, Pair{1, 0.2, 1, 0.2, 0.0},
                                         Pair{2, 0.2877, 2, 0.2877, 0.156},
                                         Pair{1, 0.2, 2, 0.2, 0.05}, Pair{2, 0.2, 1, 0.2, 0.05},
                                         Pair{5, 0.18, 5, 0.18, 0.03},
                                         Pair{5, 0.18, 2, 0.2877, -0.1}, Pair{3, 0.1, 7, 0.25, 0.2},
                                         Pair{12, 0.3, 12, 0.3, 0.04},
                                         Pair{0, 0.15, 9, 0.4, -0.25}));

TEST(GaussianPulse, UnitEnergyAndParseval) {
    for (const int order : {0, 1, 2, 5, 13, 40}) {
        const GaussianPulse p(order, 0.2);
        EXPECT_NEAR(p.energy(), 1.0, 1e-12) << order;
        EXPECT_NEAR(integrated(p, p, 0.0), 1.0, 1e-9) << order;
        // The energy spectrum integrates to the energy over both signs of f.
        double sum = 0.0;
        const double step = 1e-3;
        for (double f = step / 2; f < 60.0; f += step) sum += 2.0 * p.energySpectrum(f) * step;
        EXPECT_NEAR(sum, 1.0, 1e-6) << order;
        if (order > 0) {
            const double peak = p.peakFrequency();
            EXPECT_GT(p.energySpectrum(peak), p.energySpectrum(peak * 1.01));
            EXPECT_GT(p.energySpectrum(peak), p.energySpectrum(peak * 0.99));
        }
    }
}

TEST(GaussianPulse, TheFccPulseMeetsTheIndoorMaskAndTheMonocycleDoesNot) {
    const GaussianPulse fcc = hopsim::pulse::fccPulse();
    EXPECT_TRUE(hopsim::pulse::meetsFccIndoorMask(fcc));
    EXPECT_GT(fcc.peakFrequency(), 3.1);
    EXPECT_LT(fcc.peakFrequency(), 10.6);
    EXPECT_NEAR(hopsim::pulse::maskedSpectrumDbm(fcc, fcc.peakFrequency()), -41.3, 1e-9);
    // Narrower, its high side crosses the mask at 10.6 GHz; wider, its low side at 3.1 GHz.
    EXPECT_FALSE(hopsim::pulse::meetsFccIndoorMask(GaussianPulse(5, 0.175)));
    EXPECT_FALSE(hopsim::pulse::meetsFccIndoorMask(GaussianPulse(5, 0.235)));
    EXPECT_TRUE(hopsim::pulse::meetsFccIndoorMask(GaussianPulse(5, 0.22)));
    // The program's monocycle peaks at 2.8 GHz and spills into the GPS band.
    const GaussianPulse w = GaussianPulse::monocycle();
    EXPECT_FALSE(hopsim::pulse::meetsFccIndoorMask(w));
    EXPECT_GT(hopsim::pulse::maskedSpectrumDbm(w, 1.5), hopsim::pulse::fccIndoorMaskDbm(1.5));
    EXPECT_EQ(hopsim::pulse::fccIndoorMaskDbm(1.2), -75.3);
    EXPECT_EQ(hopsim::pulse::fccIndoorMaskDbm(5.0), -41.3);
    EXPECT_EQ(hopsim::pulse::fccIndoorMaskDbm(11.0), -51.3);
}

TEST(GaussianPulse, BadArgumentsAreRefused) {
    expectRefused([] { GaussianPulse(-1, 0.2); }, "0 ... 40, not -1");
    expectRefused([] { GaussianPulse(41, 0.2); }, "0 ... 40, not 41");
    expectRefused([] { GaussianPulse(2, 0.0); }, "positive");
    expectRefused([] { GaussianPulse(2, NAN); }, "positive");
}

}  // namespace
