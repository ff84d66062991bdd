#include "gaussianpulse.h"

#include <cmath>
#include <numbers>
#include <string>

#include "failure.h"
#include "monocycles.h"

namespace hopsim::pulse {

namespace {

constexpr double pi = std::numbers::pi;
// The peak the FCC allows in 3.1 ... 10.6 GHz (dBm/MHz).
constexpr double maskPeak = -41.3;

void requirePulse(int order, double tau) {
    if (order < 0 || order > highestOrder) {
        refuse("the order of a Gaussian derivative lies in 0 ... " + std::to_string(highestOrder) +
               ", not " + std::to_string(order));
    }
    if (!(std::isfinite(tau) && tau > 0.0)) {
        refuse("the tau of a Gaussian pulse is positive and finite (ns), not " +
               std::to_string(tau));
    }
}

// The correlation of the unscaled derivatives: (-1)^m sqrt(pi / (a + b))
// c^(k/2) H_k(sqrt(c) s) exp(-c s^2), k = m + n.
double rawCorrelation(int m, double a, int n, double b, double s) {
    const double c = a * b / (a + b);
    const int k = m + n;
    const double x = std::sqrt(c) * s;
    const double sign = m % 2 == 0 ? 1.0 : -1.0;
    return sign * std::sqrt(pi / (a + b)) * std::pow(c, 0.5 * k) * hermite(k, x) * std::exp(-x * x);
}

}  // namespace

double hermite(int n, double x) {
    double previous = 1.0, current = 2.0 * x;
    if (n == 0) return previous;
    for (int k = 1; k < n; ++k) {
        const double next = 2.0 * x * current - 2.0 * k * previous;
        previous = current;
        current = next;
    }
    return current;
}

GaussianPulse::GaussianPulse(int order, double tau, double scale)
    : order_(order), tau_(tau), a_(2.0 * pi / (tau * tau)), scale_(scale) {}

GaussianPulse::GaussianPulse(int order, double tau) : GaussianPulse(0, 1.0, 1.0) {
    requirePulse(order, tau);
    order_ = order;
    tau_ = tau;
    a_ = 2.0 * pi / (tau * tau);
    scale_ = 1.0 / std::sqrt(rawCorrelation(order, a_, order, a_, 0.0));
}

GaussianPulse GaussianPulse::monocycle() {
    // (1 - 2 a t^2) exp(-a t^2) = -g''(t) / (2 a).
    // The program's tau, the float 0.2877, as the link takes it.
    const double tau = static_cast<double>(monocycleTau);
    const double a = 2.0 * pi / (tau * tau);
    return GaussianPulse(2, tau, -1.0 / (2.0 * a));
}

// d^n/dt^n exp(-a t^2) = (-1)^n a^(n/2) H_n(sqrt(a) t) exp(-a t^2).
double GaussianPulse::operator()(double t) const {
    const double x = std::sqrt(a_) * t;
    const double sign = order_ % 2 == 0 ? 1.0 : -1.0;
    return scale_ * sign * std::pow(a_, 0.5 * order_) * hermite(order_, x) * std::exp(-x * x);
}

double GaussianPulse::energy() const { return correlation(*this, *this, 0.0); }

double GaussianPulse::energySpectrum(double f) const {
    const double w = 2.0 * pi * f;
    return scale_ * scale_ * std::pow(w * w, order_) * (pi / a_) *
           std::exp(-2.0 * pi * pi * f * f / a_);
}

double GaussianPulse::peakFrequency() const { return std::sqrt(order_ * a_ / 2.0) / pi; }

double correlation(const GaussianPulse& p, const GaussianPulse& q, double s) {
    const double a = 2.0 * pi / (p.tau() * p.tau());
    const double b = 2.0 * pi / (q.tau() * q.tau());
    return p.scale() * q.scale() * rawCorrelation(p.order(), a, q.order(), b, s);
}

double fccIndoorMaskDbm(double f) {
    if (f < 0.96) return -41.3;
    if (f < 1.61) return -75.3;
    if (f < 1.99) return -53.3;
    if (f < 3.1) return -51.3;
    if (f <= 10.6) return -41.3;
    return -51.3;
}

double maskedSpectrumDbm(const GaussianPulse& p, double f) {
    const double peak = p.peakFrequency();
    const double top = std::min(maskPeak, fccIndoorMaskDbm(peak));
    return top + 10.0 * std::log10(p.energySpectrum(f) / p.energySpectrum(peak));
}

bool meetsFccIndoorMask(const GaussianPulse& p) {
    // Past 20 GHz a pulse of tau above 20 ps has only its falling Gaussian
    // tail, and the mask is flat there.
    for (int k = 0; k <= 20000; ++k) {
        const double f = k * 1e-3;
        if (p.energySpectrum(f) == 0.0) continue;
        if (maskedSpectrumDbm(p, f) > fccIndoorMaskDbm(f) + 1e-9) return false;
    }
    return true;
}

// Searched over orders 1 ... 12 and tau in 0.5 ps steps for the most power
// in 3.1 ... 10.6 GHz under the mask: the fifth derivative fits for tau from
// 0.1805 to 0.2265 ns (narrower, its high side crosses the mask at 10.6 GHz;
// wider, its low side at 3.1 GHz), and the narrowest holds the most, some
// -44 dBm/MHz on average over the band; higher orders hold less.  0.185 keeps
// a margin from the 10.6 GHz edge.
GaussianPulse fccPulse() { return GaussianPulse(5, 0.185); }

}  // namespace hopsim::pulse
