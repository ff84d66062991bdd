#include "pulsecorrelation.h"

#include <cmath>
#include <numbers>

#include "failure.h"
#include "monocycles.h"

namespace hopsim::link {

namespace {

constexpr double tau = static_cast<double>(monocycleTau);
// w(t) = (1 - 4 b t^2) exp(-2 b t^2) with b = pi / tau^2.
constexpr double b = std::numbers::pi / (tau * tau);
// sqrt(pi / b) / 2, the scale of the closed-form autocorrelation.
const double scale = 0.5 * std::sqrt(std::numbers::pi / b);
// Knots of the response table per ns: the interpolation error is below
// step^4 / 384 times the fourth derivative, some 1e-12 Ep.
constexpr double knotsPerNs = 4096.0;

}  // namespace

double monocycle(double t) {
    const double x = b * t * t;
    return (1.0 - 4.0 * x) * std::exp(-2.0 * x);
}

double pulseEnergy() { return 0.375 * tau; }

// w = -g'' / (4 b) for the Gaussian g(t) = exp(-2 b t^2), so R_w is the
// fourth derivative of the correlation of g with itself, sqrt(pi / (4 b))
// exp(-b s^2), over 16 b^2:
// R_w(s) = sqrt(pi / b) / 2 * (b^2 s^4 - 3 b s^2 + 3/4) exp(-b s^2).
double autocorrelation(double s) {
    const double x = b * s * s;
    return scale * (x * x - 3.0 * x + 0.75) * std::exp(-x);
}

double autocorrelationSlope(double s) {
    const double x = b * s * s;
    return scale * b * s * (-2.0 * x * x + 10.0 * x - 7.5) * std::exp(-x);
}

double correlationReach() { return std::sqrt(52.0 / b); }

PulseResponse::PulseResponse(Modulation modulation, double shift)
    : modulation_(modulation), shift_(modulation == Modulation::ppm ? shift : 0.0) {
    check(std::isfinite(shift_), "the PPM shift is finite", "link", "PulseResponse");
    const double reach = correlationReach();
    lowest_ = std::min(0.0, shift_) - reach;
    highest_ = std::max(0.0, shift_) + reach;
    const double step = 1.0 / knotsPerNs;
    inverseStep_ = knotsPerNs;
    const auto knots = static_cast<std::size_t>(std::ceil((highest_ - lowest_) * knotsPerNs)) + 1;
    last_ = static_cast<double>(knots - 1);
    table_.resize(2 * knots);
    for (std::size_t i = 0; i < knots; ++i) {
        const double s = lowest_ + static_cast<double>(i) * step;
        double slope = autocorrelationSlope(s);
        if (modulation_ == Modulation::ppm) slope -= autocorrelationSlope(s - shift_);
        table_[2 * i] = exact(s);
        table_[2 * i + 1] = slope * step;
    }
}

double PulseResponse::exact(double s) const {
    if (modulation_ == Modulation::pam) return autocorrelation(s);
    return autocorrelation(s) - autocorrelation(s - shift_);
}

double PulseResponse::templateAutocorrelation(double u) const {
    if (modulation_ == Modulation::pam) return autocorrelation(u);
    return 2.0 * autocorrelation(u) - autocorrelation(u - shift_) - autocorrelation(u + shift_);
}

double PulseResponse::squaredIntegral() const {
    const double step = 1e-3;
    const auto steps = static_cast<long>(std::ceil((highest_ - lowest_) / step));
    double sum = 0.0;
    // The ends lie beyond the reach, where c(s)^2 is far below rounding, so
    // the trapezoid's halved end terms do not matter.
    for (long i = 0; i <= steps; ++i) {
        const double c = exact(lowest_ + static_cast<double>(i) * step);
        sum += c * c;
    }
    return sum * step;
}

}  // namespace hopsim::link
