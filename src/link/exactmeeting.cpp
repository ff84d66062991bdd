/*
 * Builds the output law of one user at the templates as atoms, each an interval [low, high] with a
 * probability, whose ends leave room for rounding. Both functions follow one path:
 * Meeting::pulsesNear lists the pulses in reach, BitChoices enumerates their data bits, and
 * Meeting::output gives the value and its rounding bound. An interferer is also averaged over its
 * delay, by a plain sum over whole chips or by integratePiece over pieces of a frame. The own user
 * has the single delay 0.
 */
#include "exactmeeting.h"

#include "failure.h"
#include "link.h"
#include "parallel.h"

namespace hopsim::link::exact {

Law interfererLaw(const Link& link, const Meeting& meeting, const UserCode& user, double cell,
                  double density, double quietest, const Derivatives& bounds, bool points,
                  double width, std::size_t most, const std::atomic<bool>* stop) {
    Law law;
    law.rule.assign(order + 1, 0.0);
    std::vector<Atom>& atoms = law.atoms;
    // The pointer also chooses how merges work: with a Loss they are means whose cost is recorded,
    // with null they are unions that need no record.
    Loss* lost = points ? &law.lost : nullptr;
    std::vector<int> bits;
    const double tf = link.frameTime;
    const double a = user.amplitude;
    const double lowest = link.response.lowest();
    const double highest = link.response.highest();
    if (link.synchronous) {
        const long long delays = user.delayFrames * link.chipsPerFrame;
        // Every whole-chip delay is equally likely. With 2 delay frames of 8 chips the weight is
        // 1/16, and k = 11 stands for frame 1, chip 3.
        const double weight = 1.0 / static_cast<double>(delays);
        for (long long k = 0; k < delays; ++k) {
            const double d = static_cast<double>(k / link.chipsPerFrame) * tf +
                             static_cast<double>(k % link.chipsPerFrame) * link.chipTime;
            const std::vector<Pulse> pulses = meeting.pulsesNear(user, 0, d, d);
            const BitChoices choices(pulses, noTestedBit, 0);
            const double each = weight / static_cast<double>(choices.count());
            for (std::size_t choice = 0; choice < choices.count(); ++choice) {
                choices.assign(choice, bits);
                double rounding = 0.0;
                const double v = a * meeting.output(pulses, bits, d, rounding);
                const double r = a * rounding + eps * std::abs(v);
                atoms.push_back({v - r, v + r, each});
            }
        }
        mergeWithin(atoms, width, most, lost);
        return law;
    }
    // The remainder's constant (n!)^4 / ((2n + 1) ((2n)!)^3).
    const double remainder = law::legendreRemainder();
    const double magnitude = std::abs(a);
    const double total = static_cast<double>(user.delayFrames) * tf;
    double silent = 0.0;  // the delays where no pulse meets a template
    std::vector<double> ends;
    std::vector<std::pair<double, double>> stretches;
    double x[order + 1];
    // Going frame by frame keeps the pulses in reach few, and so the bit choices, which double
    // with each distinct data bit.
    for (long long j = 0; j < user.delayFrames; ++j) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) stopWork(stoppedReason);
        const double from = static_cast<double>(j) * tf;
        const std::vector<Pulse> pulses = meeting.pulsesNear(user, 0, from, from + tf);
        const BitChoices choices(pulses, noTestedBit, 0);
        // Probability per unit of delay for one choice of bits. With two frames of 100 ns and 4
        // choices it is 1/800, and 2 * 4 * 100 / 800 adds up to 1.
        const double share = 1.0 / (total * static_cast<double>(choices.count()));
        for (std::size_t choice = 0; choice < choices.count(); ++choice) {
            choices.assign(choice, bits);
            // Where each pulse meets each template: u in [lowest - o, highest - o].
            stretches.clear();
            // Both ends of the frame are always cuts, so the pieces tile it even when no pulse
            // meets a template.
            ends.assign({0.0, tf});
            for (std::size_t i = 0; i < pulses.size(); ++i) {
                for (const double t : meeting.templates()) {
                    const double o = from + pulses[i].time + link.shiftOf[bits[i]] - t;
                    const double begin = std::max(0.0, lowest - o);
                    const double end = std::min(tf, highest - o);
                    if (begin < end) {
                        stretches.emplace_back(begin, end);
                        ends.push_back(begin);
                        ends.push_back(end);
                    }
                }
            }
            std::sort(ends.begin(), ends.end());
            ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
            for (std::size_t piece = 0; piece + 1 < ends.size(); ++piece) {
                const double begin = ends[piece];
                const double end = ends[piece + 1];
                // No stretch begins or ends inside a piece, so its midpoint decides for the whole
                // piece which pairs meet.
                const double middle = 0.5 * (begin + end);
                int pairs = 0;
                for (const auto& [b, e] : stretches) pairs += (b <= middle && middle <= e) ? 1 : 0;
                if (pairs == 0) {
                    silent += (end - begin) * share;
                    continue;
                }
                // |X^(j)| <= |a| pairs slope[j] on the piece.
                for (int k = 0; k <= order; ++k) x[k] = magnitude * pairs * bounds.slope[k];
                const double length = end - begin;
                integratePiece(
                    begin, length, x, points, cell, density, quietest, bounds, remainder, share,
                    law,
                    [&](double u, double w) {
                        double rounding = 0.0;
                        const double v = a * meeting.output(pulses, bits, from + u, rounding);
                        // The last term allows for rounding of the delay itself, turned into
                        // output by the slope bound x[1].
                        const double r = a * rounding + eps * std::abs(v) + 4.0 * eps * tf * x[1];
                        atoms.push_back({v - r, v + r, w});
                    },
                    [&](double mid, double h) {
                        double rounding = 0.0;
                        const double v = a * meeting.output(pulses, bits, from + mid, rounding);
                        double r = a * rounding + eps * std::abs(v) + 4.0 * eps * tf * x[1];
                        r += 0.5 * h * x[1];
                        atoms.push_back({v - r, v + r, h * share});
                    },
                    [] {});
            }
        }
        // Merging only past eight times the limit bounds the memory without paying for a merge in
        // each frame.
        if (atoms.size() > 8 * most) mergeWithin(atoms, width, most, lost);
    }
    // The silent delays have output exactly 0, so one atom without width holds them all and
    // completes the total probability.
    atoms.push_back({0.0, 0.0, silent});
    mergeWithin(atoms, width, most, lost);
    return law;
}

std::vector<Atom> ownLaw(const Link& link, const Meeting& meeting, long long phase, int testedBit) {
    std::vector<Atom> atoms;
    std::vector<int> bits;
    const std::vector<Pulse> pulses = meeting.pulsesNear(link.users[0], phase, 0.0, 0.0);
    // Bit 0 is the tested one and stays at testedBit, so only the neighbouring bits are
    // enumerated.
    const BitChoices choices(pulses, 0, testedBit);
    for (std::size_t choice = 0; choice < choices.count(); ++choice) {
        choices.assign(choice, bits);
        double rounding = 0.0;
        const double v = meeting.output(pulses, bits, 0.0, rounding);
        const double r = rounding + eps * std::abs(v);
        atoms.push_back({v - r, v + r, 1.0 / static_cast<double>(choices.count())});
    }
    merge(atoms, 0.0);
    return atoms;
}

}  // namespace hopsim::link::exact
