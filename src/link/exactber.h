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
// - continuous delays split into the stretches where none of the user's
//   pulses reaches a template (an exact atom at 0) and the stretches where
//   some do, cut into cells: with noise, an atom at a cell's midpoint value;
//   without, the midpoint's interval widened by the steepest slope of the
//   pulse's correlation times the cell's half-width per pulse that meets a
//   template there.
// The error probability given the statistic y is Q(y / sigma) (a zero sent;
// Q(-y / sigma) for a one), monotone in y, so the ends of every interval give
// a lower and an upper bound.  With noise it is smooth, |Q'| <= 0.399 /
// sigma and |Q''| <= 0.242 / sigma^2 (and so is its average over the other
// users), which bounds what the midpoint rule leaves out (h^3 / 24 times the
// second derivative along the delay, from the correlation's largest slope
// and curvature) and what merging close atoms into their mean does (half the
// curvature bound times the second moment merged away).  Without noise
// close atoms merge into the interval that covers both, and an interval that
// holds the tie band's edge counts in full in the upper bound alone (a sum
// within tieBand of 0 is a tie, which decides a zero).
// The bound covers all of that and the floating-point rounding of the
// atoms' values (64 ulp of Ep per correlation) and of the sums of
// probabilities (a relative 1e-12).  The correlation's largest slope and
// curvature are sampled on a grid of 1e-5 ns with a margin (not derived in
// closed form).  The rate reported is the middle of the two bounds, its
// absolute error half their distance.
#ifndef HOPSIM_EXACTBER_H
#define HOPSIM_EXACTBER_H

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
// wider is refused (Failure) with the error reached.  On `threads` threads;
// control as for simulateLink (progress counts the receiver's code phases
// done of all).  Refuses what simulateLink refuses.
std::vector<std::vector<ExactRate>> exactRates(const std::vector<LinkCode>& codes,
                                               const std::vector<double>& ebn0Db,
                                               const LinkSettings& settings, double tolerance,
                                               int threads, const LinkControl& control = {});

// The exact rate of the classic setting of random codes: every user's hop in
// every frame drawn afresh, uniform over the Nc chips of settings'
// chipsPerFrame (which it needs), for `users` users of equal power,
// chip-synchronous (settings.synchronous; continuous delays are refused);
// the receiver knows its own hops.  The receiver's Ns hops of a bit are
// enumerated (Nc^Ns of them, at most 1e6), and for each every interferer's
// law is the convolution of one law per frame near the bit over its hops,
// for each chip delay, alignment of its bits and data bits; the bound is
// proved as for exactRates.  Refuses receivers and powers.
std::vector<ExactRate> randomCodeRates(int users, const std::vector<double>& ebn0Db,
                                       const LinkSettings& settings, double tolerance, int threads,
                                       const LinkControl& control = {});

}  // namespace hopsim::link

#endif
