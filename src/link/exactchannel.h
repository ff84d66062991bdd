// The exact bit error rate of the link through fixed multipath channels: the
// model simulateLink simulates with LinkChannel's fixed realisations and a
// Rake (link.h), computed with a proved error bound as exactRates computes
// that of the AWGN link (exactber.h).
//
// A fixed channel is a sum of shifted pulses: through user k's taps and the
// receiver's fingers, a pulse of user k at offset s from a template gives
// sum_i w_i c(s + o_i) over the pairs i of its taps j with the fingers f
// (o_i = d_j - d_f, w_i = g_j g_f, the maximal-ratio weights), so the law
// of every user's output over its delay and data bits is made as for the
// AWGN link: given the receiver's code phase and tested bit the users are
// independent, the statistic's law is the convolution of theirs, and the
// error probability given it is Q(-+y / sigma), sigma the noise at the
// fingers of the bit's templates.
// - Whole-chip delays are a finite set: an atom for each delay and data bits.
// - Continuous delays are cut into cells (some 0.05 ns) on each of which the
//   pairs within reach of a template are found once; on the cell the output
//   is their sum of closed-form correlations, analytic, and the model's
//   (which reads a correlation beyond the pulse's reach as 0) differs from
//   it by less than 2e-18 Ep a pair, counted in the atoms' rounding.  With
//   noise a cell is cut further until Gauss-Legendre's remainder (five
//   nodes, bounded by Faa di Bruno's formula on the bounds of the output's
//   derivatives, |a| sum |w_i| times the correlation's) stays within the
//   share the AWGN rate gives it; without, a cell's interval is its
//   midpoint's widened by half its width times the slope's bound.
// The data bits near the bit enter as they do there: the output is a sum of
// one term per data bit, each evaluated at its two values once per node,
// and every assignment of them an atom (at most 2^16).  With noise, more
// bits (long channels) are convolved one at a time, the atoms merged as two
// users' laws are, what the merges lose bounded by the noise's smoothness.
// The merges and the bound are exactRates' own.
#ifndef HOPSIM_EXACTCHANNEL_H
#define HOPSIM_EXACTCHANNEL_H

#include <vector>

#include "exactber.h"
#include "link.h"

namespace hopsim::link {

// Every receiver's (settings.receivers, user 0 when empty) exact rate at
// every Eb/N0 (dB, +inf for no noise) through settings.channel's fixed
// realisations (one for all users or one per user) and settings.rake, with
// maximal-ratio combining: rates[receiver][point].  Tolerance and
// control as for exactRates.  Refuses what checkLink refuses, a channel
// drawn from a model (its rate is an average over realisations: compute
// each), no fixed realisation, jitter, and at a point without noise a
// channel that spreads a user's pulses near the bit's templates over more
// than 16 of its data bits.
std::vector<std::vector<ExactRate>> exactChannelRates(const std::vector<LinkCode>& codes,
                                                      const std::vector<double>& ebn0Db,
                                                      const LinkSettings& settings,
                                                      double tolerance,
                                                      const Control& control = {});

}  // namespace hopsim::link

#endif
