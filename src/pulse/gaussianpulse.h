// The pulse shapes of an impulse-radio link: the derivatives of the Gaussian
// g(t) = exp(-2 pi (t / tau)^2) of any order n, among them the program's
// monocycle (order 2, tau = 0.2877 ns, peak 1), with their correlations and
// spectra in closed form, and the FCC's indoor emission mask that a pulse must
// keep under.  Times in ns, frequencies in GHz.
//
// A module of its own beside the link: the link's monocycle correlations
// (src/link/pulsecorrelation) stay as they are, so the link's numbers do not
// move, and this family carries no link code.
#ifndef HOPSIM_GAUSSIANPULSE_H
#define HOPSIM_GAUSSIANPULSE_H

#include <vector>

namespace hopsim::pulse {

// The highest order: the closed forms hold to double precision up to it.
inline constexpr int highestOrder = 40;

// p(t) = scale x the n-th derivative of exp(-a t^2), a = 2 pi / tau^2.
class GaussianPulse {
public:
    // The n-th derivative of unit energy (positive scale); refuses (Failure)
    // an order outside 0 ... highestOrder and a tau that is not positive.
    GaussianPulse(int order, double tau);
    // The program's monocycle: (1 - 4 pi (t/tau)^2) exp(-2 pi (t/tau)^2),
    // tau = 0.2877 ns, the second derivative scaled to a peak of 1.
    static GaussianPulse monocycle();

    int order() const { return order_; }
    double tau() const { return tau_; }
    double scale() const { return scale_; }

    double operator()(double t) const;
    // The energy, integral of p^2 (1 for the unit-energy pulses).
    double energy() const;
    // |P(f)|^2, the energy spectral density at f (GHz), P the Fourier
    // transform (ns): scale^2 (2 pi f)^(2n) (pi / a) exp(-2 pi^2 f^2 / a).
    double energySpectrum(double f) const;
    // Where the spectrum peaks: sqrt(n a / 2) / pi (0 for order 0).
    double peakFrequency() const;

private:
    GaussianPulse(int order, double tau, double scale);
    int order_;
    double tau_;
    double a_;
    double scale_;
};

// The physicists' Hermite polynomial H_n(x), by its recurrence.
double hermite(int n, double x);

// The cross-correlation integral of p(t) q(t - s) dt in closed form: with
// G(s) = integral of g_p(t) g_q(t - s) dt = sqrt(pi / (a + b)) exp(-c s^2),
// c = a b / (a + b), integration by parts gives the correlation of the m-th and
// the n-th derivatives as (-1)^n G^(m+n)(s), and the derivatives of a Gaussian
// are Hermite functions:
// R(s) = (-1)^m sqrt(pi / (a + b)) c^((m+n)/2) H_(m+n)(sqrt(c) s) exp(-c s^2),
// times both scales.  correlation(p, p, 0) is p's energy.
double correlation(const GaussianPulse& p, const GaussianPulse& q, double s);

// The FCC's indoor limit on the EIRP of an ultra-wideband emitter (dBm per
// MHz, 47 CFR 15.517): -41.3 below 0.96 GHz and in 3.1 ... 10.6 GHz, -75.3 in
// 0.96 ... 1.61, -53.3 in 1.61 ... 1.99, -51.3 in 1.99 ... 3.1 and above 10.6.
double fccIndoorMaskDbm(double f);

// The pulse's power spectral density in dBm/MHz when its train is sent with
// the largest power the mask allows at the spectrum's peak: 10 log10 of the
// energy spectrum relative to its peak, plus -41.3 dBm/MHz (or the mask's
// value at the peak, if lower).
double maskedSpectrumDbm(const GaussianPulse& p, double f);

// Whether that spectrum stays under the indoor mask at every frequency of
// 0 ... 20 GHz (1 MHz apart) and above, where it only falls.
bool meetsFccIndoorMask(const GaussianPulse& p);

// A pulse that meets the mask and fills its 3.1 ... 10.6 GHz band: the
// fifth derivative with tau = 0.185 ns, whose spectrum peaks at 6.8 GHz.
GaussianPulse fccPulse();

}  // namespace hopsim::pulse

#endif
