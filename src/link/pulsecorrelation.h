// The continuous Gaussian monocycle of the program's pulse and the
// correlations a link receiver sees: the pulse against itself and against the
// template of a binary PPM or antipodal PAM correlator.  Times in ns.
#ifndef HOPSIM_PULSECORRELATION_H
#define HOPSIM_PULSECORRELATION_H

#include <cstddef>
#include <vector>

namespace hopsim::link {

enum class Modulation { ppm, pam };

// w(t) = (1 - 4 pi (t/tau)^2) exp(-2 pi (t/tau)^2), tau = 0.2877 ns: the
// monocycle as a function of continuous time, not its samples.
double monocycle(double t);

// The pulse energy Ep = integral of w^2 = 3 tau / 8.
double pulseEnergy();

// R_w(s) = integral of w(x - s) w(x) dx, in closed form: w is the second
// derivative of a Gaussian, so its autocorrelation is the fourth derivative
// of a wider Gaussian.  R_w(0) = Ep.
double autocorrelation(double s);
double autocorrelationSlope(double s);

// Beyond this offset |R_w| stays below 1e-18 Ep: two pulses further apart
// than this do not see each other in double precision.
double correlationReach();

// What the correlator of a link does with one received pulse: for PPM the
// template is v(t) = w(t) - w(t - shift), for PAM v(t) = w(t), and a pulse
// w(t - s) gives the output c(s) = integral of w(x - s) v(x) dx.
class PulseResponse {
public:
    PulseResponse(Modulation modulation, double shift);

    // c(s), from a table of the closed form and its slope (cubic Hermite
    // interpolation, within 1e-12 Ep of the closed form); 0 outside
    // [lowest(), highest()].
    double operator()(double s) const {
        const double at = (s - lowest_) * inverseStep_;
        if (!(at >= 0.0) || at >= last_) return 0.0;
        return interpolated(at);
    }
    // c(s) in two steps, for a loop that sorts out the pulses within reach
    // without a branch on each: the place of s in the table, whether it lies
    // inside (false for a NaN s), and c at a place inside.
    struct Places {
        double lowest;
        double perStep;
        double last;
        double of(double s) const { return (s - lowest) * perStep; }
        bool inside(double place) const { return (place >= 0.0) & (place < last); }
    };
    // Copied into a loop, so that they stay in registers beside its stores.
    Places places() const { return {lowest_, inverseStep_, last_}; }
    double at(double place) const { return interpolated(place); }
    // c(s) evaluated from the closed form.
    double exact(double s) const;
    // The template's autocorrelation integral of v(x - u) v(x) dx, which
    // gives the covariance of the noise at two templates u apart.
    double templateAutocorrelation(double u) const;

    double lowest() const { return lowest_; }
    double highest() const { return highest_; }
    // m_p = c(0), the output of the receiver's own pulse for a zero bit.
    double peak() const { return exact(0.0); }
    // integral of c(s)^2 ds, by the trapezoidal rule, exact to rounding for
    // this smooth, fast-decaying integrand.
    double squaredIntegral() const;

private:
    double interpolated(double at) const {
        const auto i = static_cast<std::ptrdiff_t>(at);
        const double t = at - static_cast<double>(i);
        const double* knot = &table_[2 * static_cast<std::size_t>(i)];
        const double y0 = knot[0], d0 = knot[1], y1 = knot[2], d1 = knot[3];
        // Hermite basis on [0, 1] with the slopes already scaled by the step.
        const double t2 = t * t, t3 = t2 * t;
        return y0 * (2 * t3 - 3 * t2 + 1) + d0 * (t3 - 2 * t2 + t) + y1 * (3 * t2 - 2 * t3) +
               d1 * (t3 - t2);
    }

    Modulation modulation_;
    double shift_;
    double lowest_;
    double highest_;
    double inverseStep_;
    double last_;
    std::vector<double> table_;  // value and slope x step at every knot
};

}  // namespace hopsim::link

#endif
