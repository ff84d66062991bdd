#include "exactchannel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "channellink.h"
#include "exactlaw.h"
#include "exacttasks.h"
#include "failure.h"
#include "linkmodel.h"
#include "parallel.h"

namespace hopsim::link {

namespace {

using law::Atom;
using law::Derivatives;
using law::eps;
using law::integratePiece;
using law::Law;
using law::Loss;
using law::mergeWithin;
using law::nodes;
using law::order;
using law::Task;
using model::floorDiv;
using model::Link;
using model::Pairs;
using model::positiveMod;
using model::UserCode;

// Beyond the response's reach a correlation is below 1e-18 Ep in size (both
// terms of a PPM template's): what a pair read on its cell's closed form
// differs from the model's 0 there.
constexpr double beyondReach = 2e-18;

// The data bits whose assignments a law enumerates; beyond them (with noise)
// the bits' outputs are convolved one by one, their atoms merged as the
// users' laws are, at most `nodeAtoms` a node.
constexpr std::size_t mostBits = 16;
constexpr std::size_t nodeAtoms = 256;

// A user's pulse near the bit: its time from the user's frame 0 and the
// place of its data bit among the law's bits.
struct Pulse {
    double time;
    std::size_t bit;
};

// The pulses of a user that can reach a template through its pairs, and
// their data bits (floor(m / Ns) of the user's frame m), in order; `held`
// the place of the receiver's tested bit among them (none: bits.size()).
struct Near {
    std::vector<Pulse> pulses;
    std::vector<long long> bits;
    std::size_t held = 0;
};

// A user's pairs with the sums of their |w| before each, so that the weight
// of a run of pairs costs two reads.
struct WeightedPairs {
    const Pairs* pairs;
    std::vector<double> before;  // before[i] = sum of |w| of the pairs below i
};

WeightedPairs weighted(const Pairs& pairs) {
    WeightedPairs out{&pairs, {0.0}};
    for (const double w : pairs.weights) out.before.push_back(out.before.back() + std::abs(w));
    return out;
}

// What the bit's templates see of one user through its pairs.
class ChannelMeeting {
public:
    ChannelMeeting(const Link& link, const std::vector<double>& templates)
        : link_(link), templates_(templates) {}

    // The pulses of `user` (frame 0 showing column `phase`) that reach a
    // template through its pairs for a delay of its frame 0 in [from, to].
    // `tested`: the receiver's own user, whose bit 0 is held.
    Near near(const UserCode& user, const Pairs& pairs, long long phase, double from, double to,
              bool tested) const {
        const double tf = link_.frameTime;
        const double early = link_.response.lowest() - pairs.highest;
        const double late = link_.response.highest() - pairs.lowest;
        const auto first = static_cast<long long>(
                               std::floor((templates_.front() + early - to - user.reach) / tf)) -
                           1;
        const auto last =
            static_cast<long long>(std::ceil((templates_.back() + late - from) / tf)) + 1;
        Near near;
        for (long long m = first; m <= last; ++m) {
            const int hop =
                user.hops[static_cast<std::size_t>(positiveMod(phase + m, user.period))];
            if (hop < 0) continue;
            const double time = static_cast<double>(m) * tf + hop * link_.chipTime;
            bool reaches = false;
            for (const double t : templates_) {
                reaches =
                    reaches || (t + early - time - link_.shift <= to && t + late - time >= from);
            }
            if (!reaches) continue;
            const long long q = floorDiv(m, link_.pulsesPerBit);
            auto at = std::find(near.bits.begin(), near.bits.end(), q);
            if (at == near.bits.end()) {
                near.bits.push_back(q);
                at = near.bits.end() - 1;
            }
            near.pulses.push_back({time, static_cast<std::size_t>(at - near.bits.begin())});
        }
        near.held = near.bits.size();
        if (tested) {
            const auto at = std::find(near.bits.begin(), near.bits.end(), 0LL);
            near.held = static_cast<std::size_t>(at - near.bits.begin());
        }
        return near;
    }

    // The model's output at delay d of every bit of `near` at both values
    // (value[2q + b], scaled by the amplitude a), and the bounds of their
    // rounding: every pair within the response's reach.
    void outputs(const Near& near, const Pairs& pairs, double a, double d,
                 std::vector<double>& value, std::vector<double>& rounding) const {
        const PulseResponse& response = link_.response;
        value.assign(2 * near.bits.size(), 0.0);
        rounding.assign(2 * near.bits.size(), 0.0);
        std::vector<double> magnitude(2 * near.bits.size(), 0.0);
        std::vector<int> terms(2 * near.bits.size(), 0);
        const double* begin = pairs.offsets.data();
        const double* end = begin + pairs.offsets.size();
        for (const Pulse& pulse : near.pulses) {
            for (int b = 0; b < 2; ++b) {
                const std::size_t k = 2 * pulse.bit + static_cast<std::size_t>(b);
                const double at = d + pulse.time + link_.shiftOf[b];
                for (const double t : templates_) {
                    const double s = at - t;
                    for (const double* o = std::lower_bound(begin, end, response.lowest() - s);
                         o != end && s + *o <= response.highest(); ++o) {
                        const double x = s + *o;
                        if (x < response.lowest()) continue;
                        const double c =
                            pairs.weights[static_cast<std::size_t>(o - begin)] * response.exact(x);
                        value[k] += c;
                        magnitude[k] += std::abs(c);
                        rounding[k] += 64.0 * eps * pulseEnergy() *
                                       std::abs(pairs.weights[static_cast<std::size_t>(o - begin)]);
                        ++terms[k];
                    }
                }
            }
        }
        finish(value, rounding, magnitude, terms, a);
    }

    // The pairs within reach of a template for some delay from + u, u in
    // [u0, u1]: one run of pairs for each pulse, bit value and template.
    struct Run {
        std::size_t slot;  // 2 q + b
        double base;       // s = base + u + o
        std::size_t first;
        std::size_t end;
    };
    // The runs of a cell and, per slot, the |w| they hold; a run holds no
    // pair where none reaches.
    void runs(const Near& near, const WeightedPairs& pairs, double from, double u0, double u1,
              std::vector<Run>& found, std::vector<double>& weight) const {
        const PulseResponse& response = link_.response;
        const double* begin = pairs.pairs->offsets.data();
        const double* end = begin + pairs.pairs->offsets.size();
        found.clear();
        weight.assign(2 * near.bits.size(), 0.0);
        for (const Pulse& pulse : near.pulses) {
            for (int b = 0; b < 2; ++b) {
                const std::size_t slot = 2 * pulse.bit + static_cast<std::size_t>(b);
                for (const double t : templates_) {
                    const double base = from + pulse.time + link_.shiftOf[b] - t;
                    // base + u + o within [lowest, highest] for some u.
                    const double* lo = std::lower_bound(begin, end, response.lowest() - base - u1);
                    const double* hi = std::upper_bound(lo, end, response.highest() - base - u0);
                    if (lo == hi) continue;
                    const auto i0 = static_cast<std::size_t>(lo - begin);
                    const auto i1 = static_cast<std::size_t>(hi - begin);
                    found.push_back({slot, base, i0, i1});
                    weight[slot] += pairs.before[i1] - pairs.before[i0];
                }
            }
        }
    }

    // The closed form of the runs' pairs at u (value[2q + b], scaled by a),
    // and the bounds of their rounding and of their distance from the model.
    void runOutputs(const Near& near, const Pairs& pairs, const std::vector<Run>& found, double a,
                    double u, std::vector<double>& value, std::vector<double>& rounding) const {
        const PulseResponse& response = link_.response;
        value.assign(2 * near.bits.size(), 0.0);
        rounding.assign(2 * near.bits.size(), 0.0);
        std::vector<double> magnitude(2 * near.bits.size(), 0.0);
        std::vector<int> terms(2 * near.bits.size(), 0);
        for (const Run& run : found) {
            const double s = run.base + u;
            for (std::size_t i = run.first; i < run.end; ++i) {
                const double w = pairs.weights[i];
                const double c = w * response.exact(s + pairs.offsets[i]);
                value[run.slot] += c;
                magnitude[run.slot] += std::abs(c);
                rounding[run.slot] += (64.0 * eps + beyondReach) * pulseEnergy() * std::abs(w);
                ++terms[run.slot];
            }
        }
        finish(value, rounding, magnitude, terms, a);
    }

    const std::vector<double>& templates() const { return templates_; }

private:
    // A PAM one negates its pulses; the amplitude scales all; the sums'
    // rounding is a few ulp of their terms each.
    void finish(std::vector<double>& value, std::vector<double>& rounding,
                const std::vector<double>& magnitude, const std::vector<int>& terms,
                double a) const {
        for (std::size_t k = 0; k < value.size(); ++k) {
            const double sign = link_.signOf[k % 2];
            const double r = rounding[k] + terms[k] * eps * magnitude[k];
            value[k] *= sign * a;
            rounding[k] = std::abs(a) * r + eps * std::abs(value[k]);
        }
    }

    const Link& link_;
    const std::vector<double>& templates_;
};

// The data bits of `near` that are not held.
std::size_t freeBits(const Near& near) {
    return near.bits.size() - (near.held < near.bits.size() ? 1 : 0);
}

// Refuses more free bits than a law enumerates where no merge may stand for
// them (no noise: a merge's loss is bounded by the noise's smoothness).
void checkBits(const Near& near, bool merging) {
    const std::size_t free = freeBits(near);
    if (free > mostBits && !merging) {
        refuse(
            "the exact rate through a channel at no noise needs a user's paths near the bit "
            "within " +
            std::to_string(mostBits) + " of its data bits, not " + std::to_string(free) +
            " (its noisy points take them)");
    }
}

// Appends the atoms of every assignment of the free bits of `near` (the held
// one at `testedBit`), each of probability p / their number, their values
// the sums of the bits' outputs.  More than mostBits free bits (`lost` given:
// a smooth law): the law of that sum by convolving the bits' two values one
// bit at a time, merged within `width` to at most nodeAtoms atoms with
// what the merges lose in `lost` (the sum's law is the same, the merges'
// loss bounded as for two users' laws).
void assignments(const Near& near, int testedBit, const std::vector<double>& value,
                 const std::vector<double>& rounding, double widen, double p, double width,
                 Loss* lost, std::vector<double>& sums, std::vector<double>& errors,
                 std::vector<Atom>& atoms) {
    checkBits(near, lost != nullptr);
    if (freeBits(near) > mostBits) {
        std::vector<Atom> law{{0.0, 0.0, p}};
        if (near.held < near.bits.size()) {
            const std::size_t k = 2 * near.held + static_cast<std::size_t>(testedBit);
            law[0] = {value[k] - rounding[k], value[k] + rounding[k], p};
        }
        std::vector<Atom> bit(2);
        for (std::size_t q = 0; q < near.bits.size(); ++q) {
            if (q == near.held) continue;
            for (std::size_t b = 0; b < 2; ++b) {
                const std::size_t k = 2 * q + b;
                bit[b] = {value[k] - rounding[k], value[k] + rounding[k], 0.5};
            }
            law = law::convolved(law, bit, width, nodeAtoms, lost);
        }
        for (const Atom& atom : law) atoms.push_back({atom.low - widen, atom.high + widen, atom.p});
        return;
    }
    sums.assign(1, 0.0);
    errors.assign(1, 0.0);
    for (std::size_t q = 0; q < near.bits.size(); ++q) {
        if (q == near.held) {
            const std::size_t k = 2 * q + static_cast<std::size_t>(testedBit);
            for (std::size_t i = 0; i < sums.size(); ++i) {
                sums[i] += value[k];
                errors[i] += rounding[k] + eps * std::abs(sums[i]);
            }
            continue;
        }
        const std::size_t n = sums.size();
        for (std::size_t i = 0; i < n; ++i) {
            sums.push_back(sums[i] + value[2 * q + 1]);
            errors.push_back(errors[i] + rounding[2 * q + 1] + eps * std::abs(sums.back()));
            sums[i] += value[2 * q];
            errors[i] += rounding[2 * q] + eps * std::abs(sums[i]);
        }
    }
    const double each = p / static_cast<double>(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const double r = errors[i] + widen;
        atoms.push_back({sums[i] - r, sums[i] + r, each});
    }
}

// The bound of a cell's output's derivatives: each bit at its heavier value.
double cellWeight(const std::vector<double>& weight) {
    double total = 0.0;
    for (std::size_t q = 0; 2 * q < weight.size(); ++q) {
        total += std::max(weight[2 * q], weight[2 * q + 1]);
    }
    return total;
}

// The cells of continuous delays: at most this wide, so that the pairs found
// within reach on one are few more than those at any of its points.
constexpr double cellWidth = 0.05;

// An interferer's law over its delays and data bits, as interfererLaw of the
// AWGN rate makes it: with `points` Gauss-Legendre's nodes on cells small
// enough for `density` at the quietest noise, the rule's remainder recorded
// per order of the error probability's derivative; without, intervals on
// cells of at most `cell` ns.
Law channelInterfererLaw(const Link& link, const ChannelMeeting& meeting, const UserCode& user,
                         const WeightedPairs& pairs, double cell, double density, double quietest,
                         const Derivatives& bounds, bool points, double width, std::size_t most,
                         const std::atomic<bool>* stop) {
    Law law;
    law.rule.assign(order + 1, 0.0);
    std::vector<Atom>& atoms = law.atoms;
    Loss* lost = points ? &law.lost : nullptr;
    const double tf = link.frameTime;
    const double a = user.amplitude;
    std::vector<double> value, rounding, sums, errors, weight;
    if (link.synchronous) {
        const long long delays = user.delayFrames * link.chipsPerFrame;
        const double each = 1.0 / static_cast<double>(delays);
        for (long long k = 0; k < delays; ++k) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) stopWork(stoppedReason);
            const double d = static_cast<double>(k / link.chipsPerFrame) * tf +
                             static_cast<double>(k % link.chipsPerFrame) * link.chipTime;
            const Near near = meeting.near(user, *pairs.pairs, 0, d, d, false);
            meeting.outputs(near, *pairs.pairs, a, d, value, rounding);
            assignments(near, 0, value, rounding, 0.0, each, width, lost, sums, errors, atoms);
            if (atoms.size() > 8 * most) mergeWithin(atoms, width, most, lost);
        }
        mergeWithin(atoms, width, most, lost);
        return law;
    }
    const double remainder = law::legendreRemainder();
    const double total = static_cast<double>(user.delayFrames) * tf;
    const double share = 1.0 / total;
    const double magnitude = std::abs(a);
    double widestOffset = 0.0;
    for (const double o : pairs.pairs->offsets) widestOffset = std::max(widestOffset, std::abs(o));
    const auto coarse = static_cast<long long>(std::ceil(tf / cellWidth));
    const double big = tf / static_cast<double>(coarse);
    double silent = 0.0;
    std::vector<ChannelMeeting::Run> found;
    double x[order + 1];
    for (long long j = 0; j < user.delayFrames; ++j) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) stopWork(stoppedReason);
        const double from = static_cast<double>(j) * tf;
        const Near near = meeting.near(user, *pairs.pairs, 0, from, from + tf, false);
        // The rounding of a pulse's offset (delay, pulse time, shift, pair)
        // moves it by a few ulp of their sizes.
        double spread = 0.0;
        for (const Pulse& pulse : near.pulses) spread = std::max(spread, std::abs(pulse.time));
        const double moved = 8.0 * eps * (from + tf + spread + widestOffset + link.shift);
        for (long long c = 0; c < coarse; ++c) {
            const double u0 = static_cast<double>(c) * big;
            const double u1 = c + 1 == coarse ? tf : u0 + big;
            const double length = u1 - u0;
            meeting.runs(near, pairs, from, u0, u1, found, weight);
            const double heaviest = cellWeight(weight);
            if (found.empty() || heaviest == 0.0) {
                silent += length * share;
                continue;
            }
            for (int k = 0; k <= order; ++k) x[k] = magnitude * heaviest * bounds.slope[k];
            integratePiece(
                u0, length, x, points, cell, density, quietest, bounds, remainder, share, law,
                [&](double u, double w) {
                    meeting.runOutputs(near, *pairs.pairs, found, a, u, value, rounding);
                    assignments(near, 0, value, rounding, moved * x[1], w, width, lost, sums,
                                errors, atoms);
                },
                [&](double mid, double h) {
                    meeting.runOutputs(near, *pairs.pairs, found, a, mid, value, rounding);
                    assignments(near, 0, value, rounding, moved * x[1] + 0.5 * h * x[1], h * share,
                                width, lost, sums, errors, atoms);
                },
                [&] {
                    if (atoms.size() > 64 * most) mergeWithin(atoms, width, most, lost);
                });
        }
        if (atoms.size() > 8 * most) mergeWithin(atoms, width, most, lost);
    }
    // A merge of atoms that hold no probability has no mean: none is kept.
    if (silent > 0.0) atoms.push_back({0.0, 0.0, silent});
    mergeWithin(atoms, width, most, lost);
    return law;
}

// The receiver's own output: its tested bit and the bits its paths carry
// into the templates.  With `lost` (noisy points only) more bits than a law
// enumerates are merged within `width`, their loss added to it.
std::vector<Atom> channelOwnLaw(const Link& link, const ChannelMeeting& meeting, const Pairs& pairs,
                                long long phase, int testedBit, double width, std::size_t most,
                                Loss* lost) {
    const Near near = meeting.near(link.users[0], pairs, phase, 0.0, 0.0, true);
    std::vector<double> value, rounding, sums, errors;
    std::vector<Atom> atoms;
    meeting.outputs(near, pairs, 1.0, 0.0, value, rounding);
    if (near.held == near.bits.size()) {
        // No pulse of the tested bit within reach: its own output is nothing.
        refuse("the exact rate through a channel needs the receiver's own pulses at its fingers");
    }
    assignments(near, testedBit, value, rounding, 0.0, 1.0, width, lost, sums, errors, atoms);
    if (freeBits(near) > mostBits) {
        law::mergeWithin(atoms, width, most, lost);
    } else {
        law::merge(atoms, 0.0);
    }
    return atoms;
}

// The noise's variance at the sum of a bit's templates through the fingers,
// over N0/2, as the simulated link takes it.
double fingerVariance(const model::ChannelLink& channel, const std::vector<double>& templates,
                      const PulseResponse& response) {
    const Pairs& fingers = channel.fixed.fingers;
    double variance = static_cast<double>(templates.size()) * channel.fixed.ownNoise;
    const double reach = channel.noiseReach;
    for (std::size_t f = 0; f < templates.size(); ++f) {
        for (std::size_t g = f + 1; g < templates.size(); ++g) {
            const double x = templates[g] - templates[f];
            double covariance = 0.0;
            for (std::size_t i = 0; i < fingers.offsets.size(); ++i) {
                const double y = x + fingers.offsets[i];
                if (y > -reach && y < reach) {
                    covariance += fingers.weights[i] * response.templateAutocorrelation(y);
                }
            }
            variance += 2.0 * covariance;
        }
    }
    return variance;
}

}  // namespace

std::vector<std::vector<ExactRate>> exactChannelRates(const std::vector<LinkCode>& codes,
                                                      const std::vector<double>& ebn0Db,
                                                      const LinkSettings& settings,
                                                      double tolerance, const Control& control) {
    law::checkTolerance(tolerance);
    law::checkPoints(ebn0Db);
    checkLink(codes, settings);
    if (settings.channel.drawn) {
        refuse(
            "the exact rate through a channel is that of fixed realisations: a model's is an "
            "average over realisations drawn from it");
    }
    if (settings.channel.fixed.empty()) {
        refuse("the exact rate through a channel needs fixed channel realisations");
    }
    if (settings.jitterRms != 0.0) refuse("the exact rate through a channel takes no jitter");
    const std::vector<int> receivers = model::receiversOf(settings);
    std::vector<Link> links;
    // Per receiver: the channel as it sees it (its pairs and fingers; the
    // noise's density is each point's, N0/2 as the simulated link has it).
    std::vector<model::ChannelLink> channels;
    std::vector<std::vector<WeightedPairs>> weights;
    for (std::size_t r = 0; r < receivers.size(); ++r) {
        links.push_back(model::linkOf(codes, settings, receivers[r]));
        channels.push_back(model::channelLinkOf(links[r], settings, receivers[r], ebn0Db[0]));
    }
    for (const model::ChannelLink& channel : channels) {
        weights.emplace_back();
        for (const Pairs& pairs : channel.fixed.users) weights.back().push_back(weighted(pairs));
    }
    std::vector<double> halfN0;
    for (const double point : ebn0Db) {
        halfN0.push_back(point == std::numeric_limits<double>::infinity()
                             ? 0.0
                             : 0.5 * settings.pulsesPerBit * pulseEnergy() /
                                   std::pow(10.0, point / 10.0));
    }

    const std::vector<Task> tasks = law::tasksOf(links, settings.pulsesPerBit);
    const std::size_t points = ebn0Db.size();
    std::vector<double> lowOf(tasks.size() * points, 0.0);
    std::vector<double> highOf(tasks.size() * points, 0.0);
    std::atomic<long long> done{0};
    const auto total = static_cast<long long>(tasks.size());
    const Derivatives derivatives(links[0].response);
    const int workers = threadsOf(tasks.size(), control.threads);
    const std::size_t most = 1024;
    forEachOnThreads(tasks.size(), workers, [&](std::size_t t, int worker) {
        control.checkStop();
        const Task& task = tasks[t];
        const Link& link = links[task.receiver];
        const std::vector<WeightedPairs>& pairs = weights[task.receiver];
        const std::size_t interferers = link.users.size() - 1;
        std::vector<double> templates(static_cast<std::size_t>(link.pulsesPerBit));
        model::placeTemplates(link, task.phase, templates);
        const ChannelMeeting meeting(link, templates);
        std::vector<double> sigmas(points);
        const double variance = fingerVariance(channels[task.receiver], templates, link.response);
        for (std::size_t e = 0; e < points; ++e) sigmas[e] = std::sqrt(halfN0[e] * variance);
        const law::Points asked = law::pointsOf(sigmas, tolerance, interferers);
        const double finest = asked.finest;
        const bool noisy = asked.noisy, noiseless = asked.noiseless;
        const double quietest = asked.quietest;
        // A user's interference is that of its paths: its pulses' slope
        // bound grows with the weight of the pairs within reach, which a cell
        // finds for itself.
        std::vector<Law> smooth, sharp;
        law::interferersLaws(link, asked, true, tolerance, derivatives, control, smooth, sharp,
                             [&](std::size_t k, double cell, double density, bool points) {
                                 return channelInterfererLaw(link, meeting, link.users[k], pairs[k],
                                                             cell, density, quietest, derivatives,
                                                             points, finest, most, control.stop);
                             });
        std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
        for (int bit = 0; bit < 2; ++bit) {
            Loss ownLost;
            const std::vector<Atom> ownAtoms =
                channelOwnLaw(link, meeting, *pairs[0].pairs, task.phase, bit, asked.noisyWidth,
                              most, noiseless ? nullptr : &ownLost);
            if (noiseless) {
                law::noiselessBounds(ownAtoms, sharp, bit, sigmas, finest, most, taskLow, taskHigh);
            }
            if (noisy) {
                law::noisyBounds(ownAtoms, smooth, bit, sigmas, asked.noisyWidth, most, derivatives,
                                 taskLow, taskHigh, ownLost);
            }
        }
        for (std::size_t e = 0; e < points; ++e) {
            lowOf[t * points + e] = task.weight * taskLow[e];
            highOf[t * points + e] = task.weight * taskHigh[e];
        }
        const long long now = done.fetch_add(1) + 1;
        if (control.progress && worker == 0) control.progress(now, total);
    });
    if (control.progress) control.progress(total, total);
    std::vector<double> low, high;
    law::summed(tasks, lowOf, highOf, links.size(), points, low, high);
    return law::ratesWithin(low, high, receivers, ebn0Db, tolerance,
                            "the exact rate through the channel of receiver ");
}

}  // namespace hopsim::link
