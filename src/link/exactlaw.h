// The laws of the exact rate: atoms (a probability on an interval that holds
// an output), their merges and convolutions with what the merges lose, the
// Gauss-Legendre rule over a delay and the proved bounds of the derivatives
// that bound its remainder, and the error probability of a law's atoms.
// Internal to the link module (the exact rate on the AWGN link, through
// fixed channels and of random codes).
#ifndef HOPSIM_EXACTLAW_H
#define HOPSIM_EXACTLAW_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "monocycles.h"
#include "pulsecorrelation.h"

namespace hopsim::link::law {

constexpr double eps = std::numeric_limits<double>::epsilon();

// A probability on an interval that holds the statistic (or a user's output).
struct Atom {
    double low;
    double high;
    double p;
};

// What merging atoms of a smooth law lost: for each order k, a bound of the
// k-th moment the merges changed (the bound of the error probability's k-th
// derivative over k! times it bounds what they changed of the rate).
struct Loss {
    double second = 0.0;
    double third = 0.0;
    double fourth = 0.0;
    void add(const Loss& other) {
        second += other.second;
        third += other.third;
        fourth += other.fourth;
    }
};

// Atoms sorted by their low ends; runs of them whose union is at most
// `width` wide are merged.  Without `lost` a run becomes one atom, the union
// (its interval holds every value it stands for).  With it, a run of two
// becomes their mean, and `lost` grows by their second moment about it; a
// run of more becomes the two atoms of the Gauss rule of the run's law (the
// roots of z^2 - (m3 / m2) z - m2 about its mean m1, m_k its central moments),
// which keep its moments up to the third, and `lost` grows by the fourth
// moments of both about the mean (Taylor's remainder of a smooth error
// probability, its fourth derivative's bound over 24 times them).  Merged
// atoms are as wide as the widest member's rounding.
void merge(std::vector<Atom>& atoms, double width, Loss* lost = nullptr);

// Merged within `width`, widened until at most `most` atoms are left.
void mergeWithin(std::vector<Atom>& atoms, double width, std::size_t most, Loss* lost = nullptr);

// The law of the sum of two independent outputs; every end moved outwards
// by its rounding.
std::vector<Atom> convolved(const std::vector<Atom>& a, const std::vector<Atom>& b, double width,
                            std::size_t most, Loss* lost = nullptr);

// A user's law, and what its atoms leave out (with noise): the moments its
// merges changed, and the remainder of its quadrature.
struct Law {
    std::vector<Atom> atoms;
    Loss lost;
    // rule[m]: what the quadrature leaves out is at most the sum over m of
    // rule[m] sup |d^m/dx^m P(error | statistic x)|.
    std::vector<double> rule;
};

// Gauss-Legendre's rule of `nodes` points a cell: exact for polynomials of
// degree 2 nodes - 1, its remainder on a cell of width h is
// h^(2n + 1) (n!)^4 / ((2n + 1) ((2n)!)^3) f^(2n) somewhere in the cell.
constexpr int nodes = 5;
constexpr int order = 2 * nodes;
// The nodes on [-1, 1] and their weights (summing to 2).
constexpr double legendreNode[nodes] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                                        0.5384693101056831, 0.9061798459386640};
constexpr double legendreWeight[nodes] = {0.2369268850561891, 0.4786286704993665,
                                          0.5688888888888889, 0.4786286704993665,
                                          0.2369268850561891};

double factorial(int n);

// What bounds the derivatives of the statistic's error probability and of
// the pulse's correlation: both are Hermite functions f_n(y) = H_n(y)
// exp(-y^2), f_n' = -f_(n+1).
// - The correlation c(s) = R(s) - R(s - delta) (R alone for PAM), R(s) =
//   scale / 16 H_4(sqrt(b) s) exp(-b s^2) in closed form, so c^(j)(s) =
//   (-1)^j scale / 16 b^(j/2) (f_(4+j)(y) - f_(4+j)(y - z)), y = sqrt(b) s,
//   z = sqrt(b) delta: slope[j] bounds |c^(j)|.
// - The error probability given the statistic x is Q(-+x / sigma), whose
//   m-th derivative is sigma^-m phi^(m-1)(x / sigma) in size, and
//   phi^(k)(x) = (-1)^k 2^(-k/2) f_k(x / sqrt 2) / sqrt(2 pi): tail[m] bounds
//   |phi^(m-1)|.
// Each sup |f_n(y) - f_n(y - z)| (z = 0: sup |f_n|) is proved, from the
// highest order down: on a grid 1e-4 apart over |y| <= Y, plus half the
// spacing times the bound of the next order (the derivative), plus the
// rounding of the recurrence (computed in long double beside a majorant of
// its error); beyond Y, Cramer's inequality |H_n(y)| exp(-y^2 / 2) <= 1.0865
// 2^(n/2) sqrt(n!) bounds |f_n| by C_n exp(-Y^2 / 2) <= 1e-6.
class Derivatives {
public:
    explicit Derivatives(const PulseResponse& response) {
        const double b = std::numbers::pi / (tau() * tau());
        const double z = std::sqrt(b) * (response.lowest() + response.highest());
        const double scale = 0.5 * std::sqrt(std::numbers::pi / b);
        const int highest = 4 + order + 1;
        const std::vector<double> ppm = hermiteBounds(highest, z);
        const std::vector<double> one = hermiteBounds(order, 0.0);
        for (int j = 0; j <= order; ++j) {
            slope[j] = scale / 16.0 * std::pow(b, 0.5 * j) * ppm[static_cast<std::size_t>(4 + j)] *
                       (1.0 + 1e-12);
        }
        tail[0] = 0.0;
        for (int m = 1; m <= order; ++m) {
            tail[m] = std::pow(2.0, -0.5 * (m - 1)) * one[static_cast<std::size_t>(m - 1)] /
                      std::sqrt(2.0 * std::numbers::pi) * (1.0 + 1e-12);
        }
    }
    // What merges that lost `loss` change of the rate at most, for noise of
    // deviation sigma.
    double lossOf(const Loss& loss, double sigma) const {
        return tail[2] / (2.0 * sigma * sigma) * loss.second +
               tail[3] / (6.0 * sigma * sigma * sigma) * loss.third +
               tail[4] / (24.0 * sigma * sigma * sigma * sigma) * loss.fourth;
    }
    // slope[j] >= sup |c^(j)| (j = 0 ... order), tail[m] >= sup |phi^(m-1)|.
    double slope[order + 1]{};
    double tail[order + 1]{};

    static double tau() { return static_cast<double>(monocycleTau); }

    static double cramer(int n) {
        return 1.0865 * std::pow(2.0, 0.5 * n) * std::sqrt(factorial(n));
    }

    // bound[n] >= sup over y of |f_n(y) - f_n(y - z)| (sup |f_n| for z = 0),
    // n = 0 ... highest.
    static std::vector<double> hermiteBounds(int highest, double z) {
        const double step = 1e-4;
        const double reach = std::sqrt(2.0 * std::log(cramer(highest + 1) * 1e6));
        const double from = std::min(0.0, z) - reach;
        const double to = std::max(0.0, z) + reach;
        const auto points = static_cast<long long>(std::ceil((to - from) / step)) + 1;
        std::vector<double> most(static_cast<std::size_t>(highest + 2), 0.0);
        std::vector<long double> at(static_cast<std::size_t>(highest + 2));
        std::vector<long double> error(static_cast<std::size_t>(highest + 2));
        for (long long i = 0; i < points; ++i) {
            const double y = from + static_cast<double>(i) * step;
            values(y, highest + 1, at, error);
            std::vector<long double> there(at.size()), thereError(at.size());
            if (z != 0.0) values(y - z, highest + 1, there, thereError);
            for (int n = 0; n <= highest + 1; ++n) {
                const auto k = static_cast<std::size_t>(n);
                const long double v = z != 0.0 ? at[k] - there[k] : at[k];
                const long double e = z != 0.0 ? error[k] + thereError[k] : error[k];
                most[k] = std::max(most[k], static_cast<double>(std::fabs(v) + e) * (1.0 + 1e-15));
            }
        }
        // Beyond the grid both terms are below C_n exp(-reach^2 / 2).
        std::vector<double> bound(static_cast<std::size_t>(highest + 2));
        double next = (z != 0.0 ? 2.0 : 1.0) * cramer(highest + 2);  // |f_n| <= C_n
        for (int n = highest + 1; n >= 0; --n) {
            const auto k = static_cast<std::size_t>(n);
            const double beyond =
                (z != 0.0 ? 2.0 : 1.0) * cramer(n) * std::exp(-0.5 * reach * reach);
            bound[k] = std::max(most[k] + 0.5 * step * next, beyond);
            next = bound[k];
        }
        bound.resize(static_cast<std::size_t>(highest + 1));
        return bound;
    }

    // f_n(y), n = 0 ... last, by the recurrence H_(n+1) = 2y H_n - 2n H_(n-1)
    // in long double, with a bound of each one's rounding: the error each
    // step makes (a few ulp of its terms) grows at most as the recurrence of
    // the magnitudes G_(n+1) = 2|y| G_n + 2n G_(n-1) carries it.
    static void values(double y, int last, std::vector<long double>& f,
                       std::vector<long double>& error) {
        constexpr long double unit = std::numeric_limits<long double>::epsilon();
        const long double x = y;
        const long double g = std::exp(-x * x);
        // exp's argument rounds by an ulp of x^2, exp itself by a few.
        const long double gError = (4.0L + 2.0L * x * x) * unit;
        long double h0 = 1.0L, h1 = 2.0L * x;
        long double e0 = 0.0L, e1 = 0.0L;
        f[0] = g;
        error[0] = gError * g;
        if (last >= 1) {
            f[1] = h1 * g;
            error[1] = (gError + 4.0L * unit) * std::fabs(h1) * g;
        }
        for (int n = 1; n < last; ++n) {
            const long double h2 = 2.0L * x * h1 - 2.0L * n * h0;
            const long double e2 =
                2.0L * std::fabs(x) * e1 + 2.0L * n * e0 +
                4.0L * unit * (2.0L * std::fabs(x * h1) + 2.0L * n * std::fabs(h0));
            h0 = h1;
            h1 = h2;
            e0 = e1;
            e1 = e2;
            f[static_cast<std::size_t>(n + 1)] = h2 * g;
            error[static_cast<std::size_t>(n + 1)] =
                (e2 * (1.0L + gError) + (gError + 4.0L * unit) * std::fabs(h2)) * g;
        }
    }
};

// bell[m] >= sup |(g o X)^(k)| / sup |g^(m)| summed as Faa di Bruno's
// formula has it: the partial Bell polynomials B_(k,m) at the bounds x[j] of
// |X^(j)| (non-negative coefficients, so bounds give a bound).
std::vector<double> bellAt(int k, const double* x);

// Gauss-Legendre's remainder on a cell of width h over h^order and the
// bound of the integrand's order-th derivative.
inline double legendreRemainder() {
    return std::pow(factorial(nodes), 4) / ((order + 1) * std::pow(factorial(order), 3));
}

// The cells of a piece of delays from `begin`, `length` long, where the
// output's j-th derivative is within x[j], each unit of delay of weight
// `share`.  With noise (`smooth`): Gauss-Legendre's cells, at least `cell`
// wide and small enough that their remainder at the quietest noise stays
// within `density` per unit of delay; node(u, weight) at each node, and the
// remainder added to law.rule.  Without: midpoint(u, h) at the middle of
// each cell, at most `cell` wide.  cellDone() after each cell.
template <class Node, class Midpoint, class Done>
void integratePiece(double begin, double length, const double* x, bool smooth, double cell,
                    double density, double quietest, const Derivatives& bounds, double remainder,
                    double share, Law& law, Node&& node, Midpoint&& midpoint, Done&& cellDone) {
    if (smooth) {
        const std::vector<double> bell = bellAt(order, x);
        double worst = 0.0;
        for (int m = 1; m <= order; ++m) {
            worst += bounds.tail[m] / std::pow(quietest, m) * bell[static_cast<std::size_t>(m)];
        }
        double h = std::pow(density / std::max(remainder * worst, 1e-300), 1.0 / order);
        h = std::max(h, cell);
        const auto cells = static_cast<long long>(std::ceil(length / h));
        h = length / static_cast<double>(cells);
        for (long long c = 0; c < cells; ++c) {
            const double mid = begin + (static_cast<double>(c) + 0.5) * h;
            for (int n = 0; n < nodes; ++n) {
                node(mid + 0.5 * h * legendreNode[n], 0.5 * h * legendreWeight[n] * share);
            }
            cellDone();
        }
        const double rule = share * length * std::pow(h, order) * remainder;
        for (int m = 1; m <= order; ++m) {
            law.rule[static_cast<std::size_t>(m)] += rule * bell[static_cast<std::size_t>(m)];
        }
    } else {
        const auto cells = static_cast<long long>(std::ceil(length / cell));
        const double h = length / static_cast<double>(cells);
        for (long long c = 0; c < cells; ++c) {
            midpoint(begin + (static_cast<double>(c) + 0.5) * h, h);
            cellDone();
        }
    }
}

double tail(double x);

// The bounds of the error probability of a tested bit whose statistic has
// the law `atoms` (before the noise of deviation sigma, 0 for none).
void errorBounds(const std::vector<Atom>& atoms, int testedBit, double sigma, double& low,
                 double& high);

// x in three significant digits, as the refusals show it.
std::string shown(double x);

}  // namespace hopsim::link::law

#endif
