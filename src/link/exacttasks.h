// What the exact rate does the same way on the AWGN link and through fixed
// channels: the tasks (a receiver and a phase of its code), each task's
// bounds from the receiver's own law and the other users' laws, the sums of
// the tasks in task order and the rates with the tolerance's refusal.
// Internal to the link module (exactber.cpp, exactchannel.cpp).
#ifndef HOPSIM_EXACTTASKS_H
#define HOPSIM_EXACTTASKS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "exactber.h"
#include "exactlaw.h"
#include "linkmodel.h"

namespace hopsim::link::law {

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
// times that) change of the rate.
void noisyBounds(const std::vector<Atom>& own, const std::vector<Law>& others, int bit,
                 const std::vector<double>& sigmas, double noisyWidth, std::size_t most,
                 const Derivatives& derivatives, std::vector<double>& low,
                 std::vector<double>& high);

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
