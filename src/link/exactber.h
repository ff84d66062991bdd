// The exact bit error rate of a link: the model simulateLink simulates
// (link.h), computed rather than sampled, with an error bound the
// computation proves.
//
// For a phase of the receiver's code and its tested bit the users are
// independent, so the decision statistic's law is the convolution of one law
// per user: the output of its pulses at the bit's templates over its delay
// (uniform over lcm(p_k, Ns) frames) and its data bits.  Each law is a list
// of atoms, a probability on an interval that holds the output:
// - whole-chip delays (synchronous) are a finite set, each with every data
//   bit its pulses near the templates carry: an atom each, its interval the
//   rounding of the closed-form correlations;
// - continuous delays split at every end of a pulse's reach of a template
//   into pieces where no pulse reaches one (an exact atom at 0) and pieces
//   where the same pulses meet the same templates (the output analytic
//   there), cut into cells: with noise, an atom at each of a cell's five
//   Gauss-Legendre nodes with its weight; without, the midpoint's interval
//   widened by half the cell times the bound of the output's slope.
// The error probability given the statistic y is Q(y / sigma) (a zero sent;
// Q(-y / sigma) for a one), monotone in y, so the ends of every interval give
// a lower and an upper bound.  With noise it is smooth: its m-th derivative
// is sigma^-m phi^(m-1) in size (and so is its average over the other
// users).  Faa di Bruno's formula with bounds of the output's derivatives
// then bounds the tenth derivative along the delay, and so Gauss-Legendre's
// remainder in each cell (h^11 (5!)^4 / (11 (10!)^3) times it).  Close
// atoms merge into the two atoms of the Gauss rule of their law, which keep
// its moments up to the third (two atoms into their mean): that changes the
// rate by at most the fourth derivative's bound over 24 times the fourth
// moments about the mean (half the curvature's times the second moment).
// The same merges serve random codes.  Without noise close atoms
// merge into the interval that covers both, and an interval that holds the
// tie band's edge counts in full in the upper bound alone (a sum within
// tieBand of 0 is a tie, which decides a zero).
// The derivative bounds are proved, not sampled: the pulse's correlation and
// phi's derivatives are Hermite functions H_n(y) exp(-y^2) (up to scale),
// whose largest size is taken on a grid with the next order's bound for
// what lies between the points, the recurrence's rounding bounded beside
// it, and Cramer's inequality beyond the grid.
// Continuous delays with noise go by the characteristic function instead:
// that of the statistic plus the noise is the own output's times one per
// interferer times the noise's Gaussian exp(-sigma^2 w^2 / 2), and the error
// probability P(Z < 0) is Gil-Pelaez's inversion by the midpoint rule,
// 1/2 - (1/pi) sum_j Im phi_Z(w_j) / (j + 1/2), w_j = (j + 1/2) h, within
// P(|Z| >= 2 pi / h) of the truth (h keeps the statistic's range and ten
// deviations of the noise inside), its tail past the terms summed below the
// Gaussian's.  An interferer's function is the integral over its delay of
// exp(i w X): the same pieces and data bits, Gauss-Legendre cells whose
// remainder is bounded through the tenth derivative of exp(i w X) (Faa di
// Bruno on bounds of the correlation's derivatives over each cell), the
// cells of each kind of meeting (its pairs' offsets apart) from one table;
// the nodes gathered into bins of 0.02 sigma, each its first six moments
// about its centre, Taylor's remainder bounding what that drops.
// The bound covers all of that and the floating-point rounding of the
// atoms' values (64 ulp of Ep per correlation) and of the sums of
// probabilities (a relative 1e-12).  The rate reported is the middle of the
// two bounds, its absolute error half their distance.
#ifndef HOPSIM_EXACTBER_H
#define HOPSIM_EXACTBER_H

#include <cstddef>
#include <optional>
#include <vector>

#include "link.h"

namespace hopsim::link {

struct ExactRate {
    double ber = 0.0;
    // |true rate - ber| <= absError, proved; relError = absError / ber.
    double absError = 0.0;
    double relError = 0.0;
};

// Every receiver's (settings.receivers, user 0 when empty) exact rate at
// every Eb/N0 (dB, +inf for no noise): rates[receiver][point].  tolerance is
// the relative error asked for, at least 1e-14; a rate whose proved bound is
// wider is refused (Failure) with the error reached.  On control.threads threads;
// control as for simulateLink (progress counts the receiver's code phases
// done of all, half of each for the interferers' laws of continuous delays
// with noise).  Refuses what simulateLink refuses.
std::vector<std::vector<ExactRate>> exactRates(const std::vector<LinkCode>& codes,
                                               const std::vector<double>& ebn0Db,
                                               const LinkSettings& settings, double tolerance,
                                               const Control& control = {});

// exactRates cut into its tasks, so that one rate can be spread over the
// processes of a job: it sums, in task order, one pair of bounds per task
// and point, a task being a receiver and a phase of its code (the
// receivers in order, each one's phases (i Ns) mod p_0 in order of i).
// Each task's bounds are the same bits whichever tasks are computed beside
// it, so the rates joined from them are exactRates' own.
//
// The tasks of exactRates(codes, ebn0Db, settings, tolerance); refuses what
// it refuses.
std::size_t exactTaskCount(const std::vector<LinkCode>& codes, const std::vector<double>& ebn0Db,
                           const LinkSettings& settings, double tolerance);

// Tasks' weighted bounds, a task's points together: low[task * points +
// point], the tasks counted from the first computed.
struct ExactBounds {
    std::vector<double> low;
    std::vector<double> high;
};

// The bounds of tasks first ... end - 1 as exactRates computes them, the
// cells of continuous delays cut as for its first try, or for its second
// (`finer`) where the first missed the tolerance; the arguments as for
// exactRates (progress counts the range's tasks).  Refuses what exactRates
// refuses, and a range that is empty or leaves 0 ... exactTaskCount.
ExactBounds exactTaskBounds(const std::vector<LinkCode>& codes, const std::vector<double>& ebn0Db,
                            const LinkSettings& settings, double tolerance, std::size_t first,
                            std::size_t end, bool finer, const Control& control = {});

// The rates from the bounds of every task of one try (theirs in task
// order, as exactTaskBounds gives them), summed as exactRates sums them:
// its rates, bit for bit.  Empty where exactRates would try finer cells (a
// noisy point of continuous delays missed the tolerance on the first try);
// a rate that misses it otherwise is refused with exactRates' message.
// Refuses bounds of another count of tasks or points.
std::optional<std::vector<std::vector<ExactRate>>> exactRatesJoined(
    const std::vector<LinkCode>& codes, const std::vector<double>& ebn0Db,
    const LinkSettings& settings, double tolerance, const ExactBounds& bounds, bool finer);

// The exact rate of the classic setting of random codes: every user's hop in
// every frame drawn afresh, uniform over the Nc chips of settings'
// chipsPerFrame (which it needs), for `users` users of equal power,
// chip-synchronous (settings.synchronous), or with continuous delays and
// noise (each interferer's characteristic function over its delay, uniform
// over the bit, and its hops; refused without noise);
// the receiver knows its own hops.  The receiver's Ns hops of a bit are
// enumerated (Nc^Ns of them, at most 1e6), and for each every interferer's
// law is the convolution of one law per frame near the bit over its hops,
// for each chip delay, alignment of its bits and data bits; the bound is
// proved as for exactRates.  Refuses receivers and powers.
std::vector<ExactRate> randomCodeRates(int users, const std::vector<double>& ebn0Db,
                                       const LinkSettings& settings, double tolerance,
                                       const Control& control = {});

}  // namespace hopsim::link

#endif
