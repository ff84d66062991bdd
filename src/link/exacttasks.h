// What the exact rate does the same way on the AWGN link and through fixed
// channels: the tasks (a receiver and a phase of its code), each task's
// bounds from the receiver's own law and the other users' laws, the sums of
// the tasks in task order and the rates with the tolerance's refusal.
// Internal to the link module (exactber.cpp, exactchannel.cpp).
#ifndef HOPSIM_EXACTTASKS_H
#define HOPSIM_EXACTTASKS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "exactber.h"
#include "exactlaw.h"
#include "linkmodel.h"

namespace hopsim::link::law {

// The arguments every exact rate refuses alike: a tolerance below 1e-14
// (or not finite); no Eb/N0, or one the link refuses.
void checkTolerance(double tolerance);
void checkPoints(const std::vector<double>& ebn0Db);

// One task per receiver and phase of its code: the phases its bits start
// at, (i Ns) mod p_0, each as often, weighted by half its share (each of
// the two data bits of the tested bit).
struct Task {
    std::size_t receiver;
    long long phase;
    double weight;
};
std::vector<Task> tasksOf(const std::vector<model::Link>& links, int pulsesPerBit);

// What a task's points ask of the laws, from the noise's deviation at each
// (0 for none): the merging width of each, a share of the tolerance of the
// deviation spread over the users (without noise, a width far below any
// collision's output), and the finest of them; whether some have noise and
// some none; the quietest noise's deviation, and the finest width of the
// noisy points (their one convolution is merged within it: what the merges
// lose is a moment, whatever sigma).
struct Points {
    std::vector<double> widths;
    double finest;
    bool noisy = false;
    bool noiseless = false;
    double quietest;
    double noisyWidth;
};
Points pointsOf(const std::vector<double>& sigmas, double tolerance, std::size_t interferers);

// Each interferer's laws of atoms (users 1 ... of the link), built by
// build(k, cell, density, smooth): with noise (where `smoothToo`) Gauss-
// Legendre's, at most some 200000 cells (40000 of its) over the lcm(p_k, Ns)
// frames of the user's delays, for each choice of its data bits, small
// enough that the quadrature's remainder at the quietest noise stays within
// a 1e-16 share of the tolerance per unit of delay (the rule's order makes a
// far smaller share cost few cells more); without noise intervals, cells of
// at most some 20000 a frame, the slope's share of the finest width.
template <class Build>
void interferersLaws(const model::Link& link, const Points& asked, bool smoothToo, double tolerance,
                     const Derivatives& derivatives, const Control& control,
                     std::vector<Law>& smooth, std::vector<Law>& sharp, Build&& build) {
    const double widest = link.frameTime / 20000.0;
    const double coarse = std::max(asked.finest / std::max(derivatives.slope[1], 1e-300), widest);
    const double density = 1e-16 * tolerance;
    for (std::size_t k = 1; k < link.users.size(); ++k) {
        control.checkStop();
        const double least =
            static_cast<double>(link.users[k].delayFrames) * link.frameTime / 200000.0;
        if (asked.noisy && smoothToo) smooth.push_back(build(k, nodes * least, density, true));
        if (asked.noiseless) sharp.push_back(build(k, std::max(coarse, least), density, false));
    }
}

// The bounds of the noiseless points (sigma 0) of the tested bit `bit`: its
// own law convolved with the other users' (merged within `finest`), added
// to low and high.
void noiselessBounds(const std::vector<Atom>& own, const std::vector<Law>& others, int bit,
                     const std::vector<double>& sigmas, double finest, std::size_t most,
                     std::vector<double>& low, std::vector<double>& high);

// The bounds of the noisy points of the tested bit, from laws of atoms: with
// noise the error probability given the statistic y, Q(-+y / sigma), has
// its m-th derivative within sigma^-m tail[m], and so has its average over
// any other users' laws: that bounds what each mean merge (half the
// curvature times the moment lost) and each user's quadrature (its rule[m]
// times that) change of the rate.  `ownLost`: what merging the own output's
// atoms lost (none where they are every assignment of its bits).
void noisyBounds(const std::vector<Atom>& own, const std::vector<Law>& others, int bit,
                 const std::vector<double>& sigmas, double noisyWidth, std::size_t most,
                 const Derivatives& derivatives, std::vector<double>& low,
                 std::vector<double>& high, const Loss& ownLost = {});

// Each receiver's bounds at each point (receiver * points + point): the
// tasks' weighted bounds summed in task order, so that the rates do not
// depend on which thread finished first.
void summed(const std::vector<Task>& tasks, const std::vector<double>& lowOf,
            const std::vector<double>& highOf, std::size_t receivers, std::size_t points,
            std::vector<double>& low, std::vector<double>& high);

// The rates within the summed bounds, rates[receiver][point]; one whose
// proved relative error misses the tolerance is refused (`whose` begins
// the message, the receiver's number follows), after `beforeRefusal`
// (which may throw to try again) has seen it.
std::vector<std::vector<ExactRate>> ratesWithin(
    const std::vector<double>& low, const std::vector<double>& high,
    const std::vector<int>& receivers, const std::vector<double>& ebn0Db, double tolerance,
    const std::string& whose, const std::function<void(std::size_t point)>& beforeRefusal = {});

}  // namespace hopsim::link::law

#endif
