/*
 * Turns an exact error rate into independent pieces of work and puts their results back together.
 * tasksOf splits each receiver into the phases of its code, and pointsOf derives the merging
 * widths from the noise. The two bounds functions then convolve the users' laws once per call and
 * bracket the error probability at their own kind of point, so a mixed list needs both. They index
 * low and high without resizing them, while summed sizes its own outputs. ratesWithin turns the
 * summed brackets into midpoints with errors.
 */
#include "exacttasks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "failure.h"
#include "link.h"

namespace hopsim::link::law {

void checkTolerance(double tolerance) {
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
    if (!(tolerance >= 1e-14) || !std::isfinite(tolerance)) {
        refuse("the tolerance must be a relative error of at least 1e-14, not " + shown(tolerance));
    }
}

void checkPoints(const std::vector<double>& ebn0Db) {
    if (ebn0Db.empty()) refuse("the exact rate needs at least one Eb/N0");
    for (const double point : ebn0Db) model::checkEbn0(point);
}

std::vector<Task> tasksOf(const std::vector<model::Link>& links, int pulsesPerBit) {
    std::vector<Task> tasks;
    for (std::size_t r = 0; r < links.size(); ++r) {
        const long long period = links[r].users[0].period;
        // The start phases repeat after p / gcd(p, Ns) bits: period 6 with 4 pulses per bit gives
        // 3 phases, 0, 4 and 2, each weighted 1/6, so that both data bits over all phases add up
        // to 1.
        const long long phases = period / std::gcd(period, static_cast<long long>(pulsesPerBit));
        for (long long i = 0; i < phases; ++i) {
            tasks.push_back(
                {r, (i * pulsesPerBit) % period, 1.0 / (2.0 * static_cast<double>(phases))});
        }
    }
    return tasks;
}

Points pointsOf(const std::vector<double>& sigmas, double tolerance, std::size_t interferers) {
    Points out;
    out.widths.resize(sigmas.size());
    // The largest double is the neutral start of a minimum; quietest and noisyWidth keep it when
    // no point has noise.
    out.finest = std::numeric_limits<double>::max();
    out.quietest = std::numeric_limits<double>::max();
    out.noisyWidth = std::numeric_limits<double>::max();
    for (std::size_t e = 0; e < sigmas.size(); ++e) {
        const double sigma = sigmas[e];
        // Divided by the number of users, since each law adds its own share: tolerance 1e-6, sigma
        // 0.5 and 3 interferers give 0.02 * 1e-6 * 0.5 / 4 = 2.5e-9.
        out.widths[e] = (sigma > 0.0 ? 0.02 * tolerance * sigma : 1e-3 * tieBand) /
                        static_cast<double>(interferers + 1);
        out.finest = std::min(out.finest, out.widths[e]);
        out.noisy = out.noisy || sigma > 0.0;
        out.noiseless = out.noiseless || sigma == 0.0;
        if (sigma > 0.0) {
            out.quietest = std::min(out.quietest, sigma);
            out.noisyWidth = std::min(out.noisyWidth, out.widths[e]);
        }
    }
    return out;
}

void noiselessBounds(const std::vector<Atom>& own, const std::vector<Law>& others, int bit,
                     const std::vector<double>& sigmas, double finest, std::size_t most,
                     std::vector<double>& low, std::vector<double>& high) {
    std::vector<Atom> law = own;
    for (const Law& other : others) law = convolved(law, other.atoms, finest, most);
    for (std::size_t e = 0; e < sigmas.size(); ++e) {
        if (sigmas[e] == 0.0) errorBounds(law, bit, 0.0, low[e], high[e]);
    }
}

void noisyBounds(const std::vector<Atom>& own, const std::vector<Law>& others, int bit,
                 const std::vector<double>& sigmas, double noisyWidth, std::size_t most,
                 const Derivatives& derivatives, std::vector<double>& low,
                 std::vector<double>& high, const Loss& ownLost) {
    std::vector<Atom> law = own;
    Loss lost = ownLost;
    std::vector<double> rule(order + 1, 0.0);
    for (const Law& other : others) {
        // Two losses add up here: what this convolution merges, and below it what the interferer's
        // own law had already lost.
        law = convolved(law, other.atoms, noisyWidth, most, &lost);
        lost.add(other.lost);
        for (int m = 1; m <= order; ++m) {
            rule[static_cast<std::size_t>(m)] += other.rule[static_cast<std::size_t>(m)];
        }
    }
    for (std::size_t e = 0; e < sigmas.size(); ++e) {
        const double sigma = sigmas[e];
        // Noiseless points belong to noiselessBounds, and the powers of sigma below would divide
        // by zero.
        if (sigma == 0.0) continue;
        double lo = 0.0, hi = 0.0;
        errorBounds(law, bit, sigma, lo, hi);
        double left = derivatives.lossOf(lost, sigma);
        for (int m = 1; m <= order; ++m) {
            // Quiet noise widens the bracket fastest: at sigma 0.1 the second-order term is
            // multiplied by 100.
            left += rule[static_cast<std::size_t>(m)] * derivatives.tail[m] / std::pow(sigma, m);
        }
        // A small margin over the rounding of this sum itself.
        left *= 1.0 + 1e-9;
        low[e] += lo - left;
        high[e] += hi + left;
    }
}

void summed(const std::vector<Task>& tasks, const std::vector<double>& lowOf,
            const std::vector<double>& highOf, std::size_t receivers, std::size_t points,
            std::vector<double>& low, std::vector<double>& high) {
    low.assign(receivers * points, 0.0);
    high.assign(receivers * points, 0.0);
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        for (std::size_t e = 0; e < points; ++e) {
            // Both arrays are flat with the point running fastest: with 3 points, receiver 1 at
            // point 2 is entry 5.
            low[tasks[t].receiver * points + e] += lowOf[t * points + e];
            high[tasks[t].receiver * points + e] += highOf[t * points + e];
        }
    }
}

std::vector<std::vector<ExactRate>> ratesWithin(
    const std::vector<double>& low, const std::vector<double>& high,
    const std::vector<int>& receivers, const std::vector<double>& ebn0Db, double tolerance,
    const std::string& whose, const std::function<void(std::size_t)>& beforeRefusal) {
    const std::size_t points = ebn0Db.size();
    std::vector<std::vector<ExactRate>> rates(receivers.size());
    for (std::size_t r = 0; r < receivers.size(); ++r) {
        for (std::size_t e = 0; e < points; ++e) {
            // The sums of probabilities round by a relative 1e-12 at most.
            const double lo = std::max(0.0, low[r * points + e] * (1.0 - 1e-12));
            // Rounding is allowed for outwards, then the bracket is cut to the range of a
            // probability.
            const double hi = std::min(1.0, high[r * points + e] * (1.0 + 1e-12));
            ExactRate rate;
            rate.ber = 0.5 * (lo + hi);
            rate.absError = 0.5 * (hi - lo);
            // Bounds 0.0009 and 0.0011 give 0.001 with relative error 0.1; a low bound of 0 under
            // a positive high one gives 1, however small the high one is.
            rate.relError = rate.ber > 0.0 ? rate.absError / rate.ber : 0.0;
            if (rate.ber == 0.0 && rate.absError > 0.0) rate.relError = 1.0;
            if (rate.relError > tolerance) {
                // Tested first because the default is an empty function, whose call would throw.
                if (beforeRefusal) beforeRefusal(e);
                refuse(whose + std::to_string(receivers[r]) + " at Eb/N0 " + shown(ebn0Db[e]) +
                       " dB is " + shown(rate.ber) + " within a proved relative error of " +
                       shown(rate.relError) + ", not the tolerance " + shown(tolerance) +
                       " asked for");
            }
            rates[r].push_back(rate);
        }
    }
    return rates;
}

}  // namespace hopsim::link::law
