#include "exactber.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>

#include "channellink.h"
#include "exactlaw.h"
#include "failure.h"
#include "linkmodel.h"
#include "monocycles.h"
#include "parallel.h"

namespace hopsim::link {

namespace {

using model::Link;
using model::UserCode;

using law::Atom;
using law::bellAt;
using law::convolved;
using law::Derivatives;
using law::eps;
using law::errorBounds;
using law::factorial;
using law::Law;
using law::legendreNode;
using law::legendreWeight;
using law::Loss;
using law::merge;
using law::mergeWithin;
using law::nodes;
using law::order;
using law::shown;

// A pulse of a user near the bit: its time from the user's frame 0 (m Tf +
// hop Tc) and the index of its data bit (floor(m / Ns)).
struct Pulse {
    double time;
    long long bit;
};

long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

long long positiveMod(long long a, long long b) {
    const long long r = a % b;
    return r < 0 ? r + b : r;
}

// What the bit's templates see of one user.
class Meeting {
public:
    Meeting(const Link& link, const std::vector<double>& templates)
        : link_(link), templates_(templates) {}

    // The user's pulses that can reach a template for a delay of its frame 0
    // (from the bit's start) in [from, to]; `phase` is the column of its
    // frame 0.
    std::vector<Pulse> pulsesNear(const UserCode& user, long long phase, double from,
                                  double to) const {
        const double tf = link_.frameTime;
        const PulseResponse& response = link_.response;
        const auto first = static_cast<long long>(std::floor(
                               (templates_.front() + response.lowest() - to - user.reach) / tf)) -
                           1;
        const auto last = static_cast<long long>(
                              std::ceil((templates_.back() + response.highest() - from) / tf)) +
                          1;
        std::vector<Pulse> pulses;
        for (long long m = first; m <= last; ++m) {
            const int hop =
                user.hops[static_cast<std::size_t>(positiveMod(phase + m, user.period))];
            if (hop < 0) continue;
            const double time = static_cast<double>(m) * tf + hop * link_.chipTime;
            // Only a pulse that reaches a template for some delay and bit
            // counts (its bit would double the choices for nothing).
            bool reaches = false;
            for (const double t : templates_) {
                const double begin = t + response.lowest() - time - link_.shift;
                const double end = t + response.highest() - time;
                reaches = reaches || (begin <= to && end >= from);
            }
            if (reaches) pulses.push_back({time, floorDiv(m, link_.pulsesPerBit)});
        }
        return pulses;
    }

    // The output of pulses (bits[i] the data bit of pulses[i]) at delay d,
    // and the bound of its rounding (64 ulp of Ep per correlation, the sum's
    // own rounding beside it).
    double output(const std::vector<Pulse>& pulses, const std::vector<int>& bits, double d,
                  double& rounding) const {
        const PulseResponse& response = link_.response;
        double sum = 0.0;
        double magnitude = 0.0;
        int terms = 0;
        for (std::size_t i = 0; i < pulses.size(); ++i) {
            const int bit = bits[i];
            const double at = d + pulses[i].time + link_.shiftOf[bit];
            for (const double t : templates_) {
                const double s = at - t;
                if (s < response.lowest() || s > response.highest()) continue;
                const double c = link_.signOf[bit] * response.exact(s);
                sum += c;
                magnitude += std::abs(c);
                ++terms;
            }
        }
        rounding = terms * (64.0 * eps * pulseEnergy() + eps * magnitude);
        return sum;
    }

    const std::vector<double>& templates() const { return templates_; }

private:
    const Link& link_;
    const std::vector<double>& templates_;
};

// No bit of the pulses is the tested one (an interferer's).
constexpr long long noTestedBit = std::numeric_limits<long long>::min();

// The data bits of pulses: their distinct bit indices, and every assignment
// of them (the index `tested` held at `testedBit`; noTestedBit for none).
class BitChoices {
public:
    BitChoices(const std::vector<Pulse>& pulses, long long tested, int testedBit)
        : pulses_(pulses), tested_(tested), testedBit_(testedBit) {
        for (const Pulse& pulse : pulses) {
            if (pulse.bit != tested &&
                std::find(free_.begin(), free_.end(), pulse.bit) == free_.end())
                free_.push_back(pulse.bit);
        }
        if (free_.size() > 20) refuse("the exact rate needs the pulse's reach within 20 bits");
    }
    std::size_t count() const { return std::size_t{1} << free_.size(); }
    void assign(std::size_t choice, std::vector<int>& bits) const {
        bits.resize(pulses_.size());
        for (std::size_t i = 0; i < pulses_.size(); ++i) {
            if (pulses_[i].bit == tested_) {
                bits[i] = testedBit_;
                continue;
            }
            const auto at = static_cast<std::size_t>(
                std::find(free_.begin(), free_.end(), pulses_[i].bit) - free_.begin());
            bits[i] = static_cast<int>((choice >> at) & 1U);
        }
    }

private:
    const std::vector<Pulse>& pulses_;
    std::vector<long long> free_;
    long long tested_;
    int testedBit_;
};

// The law of an interferer's output at the templates, scaled by its
// amplitude: over its delays (whole chips, or continuous) and its data bits.
// Continuous delays split at every end of a pulse's reach of a template into
// pieces where the same pairs meet (the output analytic there) or none does.
// With `points`, a piece is cut into cells of Gauss-Legendre's nodes, each
// node an atom of its weight; the law records the rule's remainder, per
// order m of the error probability's derivative, as the Bell polynomials of
// the output's derivative bounds times the remainder's constant; merges are
// means.  Without, a piece is cut into cells of at most `cell` ns, each an
// interval that holds every value of the cell: the midpoint's widened by
// half the cell times the bound of the output's slope on the piece; merges
// are unions.
Law interfererLaw(const Link& link, const Meeting& meeting, const UserCode& user, double cell,
                  double density, double quietest, const Derivatives& bounds, bool points,
                  double width, std::size_t most, const std::atomic<bool>* stop) {
    Law law;
    law.rule.assign(order + 1, 0.0);
    std::vector<Atom>& atoms = law.atoms;
    Loss* lost = points ? &law.lost : nullptr;
    std::vector<int> bits;
    const double tf = link.frameTime;
    const double a = user.amplitude;
    const double lowest = link.response.lowest();
    const double highest = link.response.highest();
    if (link.synchronous) {
        const long long delays = user.delayFrames * link.chipsPerFrame;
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
    const double remainder =
        std::pow(factorial(nodes), 4) / ((order + 1) * std::pow(factorial(order), 3));
    const double magnitude = std::abs(a);
    const double total = static_cast<double>(user.delayFrames) * tf;
    double silent = 0.0;  // the delays where no pulse meets a template
    std::vector<double> ends;
    std::vector<std::pair<double, double>> stretches;
    double x[order + 1];
    for (long long j = 0; j < user.delayFrames; ++j) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Stopped();
        const double from = static_cast<double>(j) * tf;
        const std::vector<Pulse> pulses = meeting.pulsesNear(user, 0, from, from + tf);
        const BitChoices choices(pulses, noTestedBit, 0);
        const double share = 1.0 / (total * static_cast<double>(choices.count()));
        for (std::size_t choice = 0; choice < choices.count(); ++choice) {
            choices.assign(choice, bits);
            // Where each pulse meets each template: u in [lowest - o, highest - o].
            stretches.clear();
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
                if (points) {
                    const std::vector<double> bell = bellAt(order, x);
                    // Cells small enough that the remainder at the quietest
                    // noise stays within `density` per unit of delay.
                    double worst = 0.0;
                    for (int m = 1; m <= order; ++m) {
                        worst += bounds.tail[m] / std::pow(quietest, m) *
                                 bell[static_cast<std::size_t>(m)];
                    }
                    double h = std::pow(density / std::max(remainder * worst, 1e-300), 1.0 / order);
                    h = std::max(h, cell);
                    const auto cells = static_cast<long long>(std::ceil(length / h));
                    h = length / static_cast<double>(cells);
                    for (long long c = 0; c < cells; ++c) {
                        const double mid = begin + (static_cast<double>(c) + 0.5) * h;
                        for (int n = 0; n < nodes; ++n) {
                            const double u = mid + 0.5 * h * legendreNode[n];
                            double rounding = 0.0;
                            const double v = a * meeting.output(pulses, bits, from + u, rounding);
                            const double r =
                                a * rounding + eps * std::abs(v) + 4.0 * eps * tf * x[1];
                            atoms.push_back({v - r, v + r, 0.5 * h * legendreWeight[n] * share});
                        }
                    }
                    const double rule = share * length * std::pow(h, order) * remainder;
                    for (int m = 1; m <= order; ++m)
                        law.rule[static_cast<std::size_t>(m)] +=
                            rule * bell[static_cast<std::size_t>(m)];
                } else {
                    const auto cells = static_cast<long long>(std::ceil(length / cell));
                    const double h = length / static_cast<double>(cells);
                    for (long long c = 0; c < cells; ++c) {
                        const double mid = begin + (static_cast<double>(c) + 0.5) * h;
                        double rounding = 0.0;
                        const double v = a * meeting.output(pulses, bits, from + mid, rounding);
                        double r = a * rounding + eps * std::abs(v) + 4.0 * eps * tf * x[1];
                        r += 0.5 * h * x[1];
                        atoms.push_back({v - r, v + r, h * share});
                    }
                }
            }
        }
        if (atoms.size() > 8 * most) mergeWithin(atoms, width, most, lost);
    }
    atoms.push_back({0.0, 0.0, silent});
    mergeWithin(atoms, width, most, lost);
    return law;
}

// The own user's output (its tested bit and the neighbouring bits whose
// pulses reach the templates).
std::vector<Atom> ownLaw(const Link& link, const Meeting& meeting, long long phase, int testedBit) {
    std::vector<Atom> atoms;
    std::vector<int> bits;
    const std::vector<Pulse> pulses = meeting.pulsesNear(link.users[0], phase, 0.0, 0.0);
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

}  // namespace

std::vector<std::vector<ExactRate>> exactRates(const std::vector<LinkCode>& codes,
                                               const std::vector<double>& ebn0Db,
                                               const LinkSettings& settings, double tolerance,
                                               int threads, const LinkControl& control) {
    if (threads < 1) refuse("threads must be at least 1");
    if (!(tolerance >= 1e-14) || !std::isfinite(tolerance)) {
        refuse("the tolerance must be a relative error of at least 1e-14, not " + shown(tolerance));
    }
    if (ebn0Db.empty()) refuse("the exact rate needs at least one Eb/N0");
    for (const double point : ebn0Db) {
        model::checkEbn0(point);
    }
    checkLink(codes, settings);
    if (model::hasChannel(settings)) {
        refuse("the exact rate is that of the AWGN link: no channel and no jitter");
    }
    const std::vector<int> receivers = model::receiversOf(settings);
    std::vector<Link> links;
    for (const int r : receivers) links.push_back(model::linkOf(codes, settings, r));

    // One task per receiver and phase of its code: the phases its bits start
    // at, (i Ns) mod p_0, each as often.
    struct Task {
        std::size_t receiver;
        long long phase;
        double weight;
    };
    std::vector<Task> tasks;
    for (std::size_t r = 0; r < links.size(); ++r) {
        const long long period = links[r].users[0].period;
        const long long phases =
            period / std::gcd(period, static_cast<long long>(settings.pulsesPerBit));
        for (long long i = 0; i < phases; ++i) {
            tasks.push_back({r, (i * settings.pulsesPerBit) % period,
                             1.0 / (2.0 * static_cast<double>(phases))});
        }
    }
    const std::size_t points = ebn0Db.size();
    // Each task's weighted bounds, summed in task order once all are done,
    // so that the rates do not depend on which thread finished first.
    std::vector<double> lowOf(tasks.size() * points, 0.0);
    std::vector<double> highOf(tasks.size() * points, 0.0);
    std::atomic<long long> done{0};
    const auto total = static_cast<long long>(tasks.size());
    const Derivatives derivatives(links[0].response);
    const int workers = threadsOf(tasks.size(), threads);
    // The atoms a law keeps: a convolution costs the square of it, and a
    // merge forced by it costs the moment (or width) it merges away, which
    // at 1024 stays some 1e-12 of the rate for whole-chip delays.
    const std::size_t most = 1024;
    forEachOnThreads(tasks.size(), workers, [&](std::size_t t, int worker) {
        if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) {
            throw Stopped();
        }
        const Task& task = tasks[t];
        const Link& link = links[task.receiver];
        const std::size_t interferers = link.users.size() - 1;
        std::vector<double> templates(static_cast<std::size_t>(link.pulsesPerBit));
        const UserCode& own = link.users[0];
        for (int f = 0; f < link.pulsesPerBit; ++f) {
            const int hop = own.hops[static_cast<std::size_t>((task.phase + f) % own.period)];
            templates[static_cast<std::size_t>(f)] = f * link.frameTime + hop * link.chipTime;
        }
        const Meeting meeting(link, templates);
        // The merging width of each point: a share of the tolerance of the
        // noise's deviation, spread over the users (without noise, a width
        // far below any collision's output).
        std::vector<double> sigmas(points), widths(points);
        double finest = std::numeric_limits<double>::max();
        for (std::size_t e = 0; e < points; ++e) {
            const model::Noise noise(link, ebn0Db[e]);
            sigmas[e] = noise.on() ? noise.spread(templates.data(), link.pulsesPerBit) : 0.0;
            widths[e] = (sigmas[e] > 0.0 ? 0.02 * tolerance * sigmas[e] : 1e-3 * tieBand) /
                        static_cast<double>(interferers + 1);
            finest = std::min(finest, widths[e]);
        }
        bool noisy = false, noiseless = false;
        double quietest = std::numeric_limits<double>::max();
        for (const double sigma : sigmas) {
            noisy = noisy || sigma > 0.0;
            noiseless = noiseless || sigma == 0.0;
            if (sigma > 0.0) quietest = std::min(quietest, sigma);
        }
        // Cells of continuous delays, at most some 20000 a frame: without
        // noise the slope's share of the finest width; with noise small
        // enough that the quadrature's remainder at the quietest noise stays
        // within a 1e-16 share of the tolerance per unit of delay (the rule's
        // order makes a far smaller share cost few cells more).
        const double widest = link.frameTime / 20000.0;
        const double coarse = std::max(finest / std::max(derivatives.slope[1], 1e-300), widest);
        const double density = 1e-16 * tolerance;
        std::vector<Law> smooth, sharp;
        for (std::size_t k = 1; k < link.users.size(); ++k) {
            if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) {
                throw Stopped();
            }
            // And at most some 200000 cells (40000 of Gauss-Legendre's) over
            // the lcm(p_k, Ns) frames of the user's delays, for each choice of
            // its data bits.
            const double least =
                static_cast<double>(link.users[k].delayFrames) * link.frameTime / 200000.0;
            if (noisy) {
                smooth.push_back(interfererLaw(link, meeting, link.users[k], nodes * least, density,
                                               quietest, derivatives, true, finest, most,
                                               control.stop));
            }
            if (noiseless) {
                sharp.push_back(interfererLaw(link, meeting, link.users[k], std::max(coarse, least),
                                              density, quietest, derivatives, false, finest, most,
                                              control.stop));
            }
        }
        std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
        // The noisy points share one convolution, merged within the finest
        // of their widths: what the merges lose is a moment, whatever sigma.
        double noisyWidth = std::numeric_limits<double>::max();
        for (std::size_t e = 0; e < points; ++e) {
            if (sigmas[e] > 0.0) noisyWidth = std::min(noisyWidth, widths[e]);
        }
        for (int bit = 0; bit < 2; ++bit) {
            const std::vector<Atom> ownAtoms = ownLaw(link, meeting, task.phase, bit);
            if (noiseless) {
                std::vector<Atom> law = ownAtoms;
                for (const Law& other : sharp) law = convolved(law, other.atoms, finest, most);
                for (std::size_t e = 0; e < points; ++e) {
                    if (sigmas[e] == 0.0) errorBounds(law, bit, 0.0, taskLow[e], taskHigh[e]);
                }
            }
            if (!noisy) continue;
            // With noise the error probability given the statistic y,
            // Q(-+y / sigma), has its m-th derivative within sigma^-m
            // tail[m], and so has its average over any other users' laws:
            // that bounds what each mean merge (half the curvature times the
            // moment lost) and each user's quadrature (its rule[m] times
            // that) change of the rate.
            std::vector<Atom> law = ownAtoms;
            Loss lost;
            std::vector<double> rule(order + 1, 0.0);
            for (const Law& other : smooth) {
                law = convolved(law, other.atoms, noisyWidth, most, &lost);
                lost.add(other.lost);
                for (int m = 1; m <= order; ++m) {
                    rule[static_cast<std::size_t>(m)] += other.rule[static_cast<std::size_t>(m)];
                }
            }
            for (std::size_t e = 0; e < points; ++e) {
                const double sigma = sigmas[e];
                if (sigma == 0.0) continue;
                double low = 0.0, high = 0.0;
                errorBounds(law, bit, sigma, low, high);
                double left = derivatives.lossOf(lost, sigma);
                for (int m = 1; m <= order; ++m) {
                    left += rule[static_cast<std::size_t>(m)] * derivatives.tail[m] /
                            std::pow(sigma, m);
                }
                left *= 1.0 + 1e-9;
                taskLow[e] += low - left;
                taskHigh[e] += high + left;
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
    std::vector<double> low(links.size() * points, 0.0);
    std::vector<double> high(links.size() * points, 0.0);
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        for (std::size_t e = 0; e < points; ++e) {
            low[tasks[t].receiver * points + e] += lowOf[t * points + e];
            high[tasks[t].receiver * points + e] += highOf[t * points + e];
        }
    }

    std::vector<std::vector<ExactRate>> rates(links.size());
    for (std::size_t r = 0; r < links.size(); ++r) {
        for (std::size_t e = 0; e < points; ++e) {
            // The sums of probabilities round by a relative 1e-12 at most.
            const double lo = std::max(0.0, low[r * points + e] * (1.0 - 1e-12));
            const double hi = std::min(1.0, high[r * points + e] * (1.0 + 1e-12));
            ExactRate rate;
            rate.ber = 0.5 * (lo + hi);
            rate.absError = 0.5 * (hi - lo);
            rate.relError = rate.ber > 0.0 ? rate.absError / rate.ber : 0.0;
            if (rate.ber == 0.0 && rate.absError > 0.0) rate.relError = 1.0;
            if (rate.relError > tolerance) {
                refuse("the exact rate of receiver " + std::to_string(receivers[r]) + " at Eb/N0 " +
                       shown(ebn0Db[e]) + " dB is " + shown(rate.ber) +
                       " within a proved relative error of " + shown(rate.relError) +
                       ", not the tolerance " + shown(tolerance) + " asked for");
            }
            rates[r].push_back(rate);
        }
    }
    return rates;
}

namespace {

// The law of the output at the templates of a user whose hop in every frame
// is drawn afresh, uniform over the frame's Nc chips (frames 0 ... Ns - 1
// have the hops `fixed` instead, where given: the receiver's own bit), with
// its frame 0 at each of `delays` as often and its data bits counted from
// frame 0 (bit 0 held at `testedBit` where it is 0 or 1).  The frames' hops
// are independent, so for each delay and choice of data bits the law is the
// convolution of one law per frame.
std::vector<Atom> randomHopLaw(const Link& link, const std::vector<double>& templates,
                               const std::vector<double>& delays, const std::vector<int>& fixed,
                               int testedBit, double width, std::size_t most, Loss* lost) {
    const PulseResponse& response = link.response;
    const double tf = link.frameTime;
    const int ns = link.pulsesPerBit;
    const double reach = (link.chipsPerFrame - 1) * link.chipTime + link.shift;
    std::vector<Atom> mixture;
    for (const double d : delays) {
        const auto first = static_cast<long long>(std::floor(
                               (templates.front() + response.lowest() - d - reach) / tf)) -
                           1;
        const auto last =
            static_cast<long long>(std::ceil((templates.back() + response.highest() - d) / tf)) + 1;
        // The frames some hop of which reaches a template, with their hops.
        std::vector<long long> frames;
        std::vector<std::vector<double>> times;
        for (long long m = first; m <= last; ++m) {
            std::vector<double> hopTimes;
            const bool held = !fixed.empty() && m >= 0 && m < ns;
            for (int h = 0; h < link.chipsPerFrame; ++h) {
                if (held && h != fixed[static_cast<std::size_t>(m)]) continue;
                hopTimes.push_back(static_cast<double>(m) * tf + h * link.chipTime);
            }
            bool reaches = false;
            for (const double time : hopTimes) {
                for (const double t : templates) {
                    reaches = reaches || (t + response.lowest() - time - link.shift <= d &&
                                          t + response.highest() - time >= d);
                }
            }
            // A held frame always counts: its hop is the receiver's own.
            if (reaches || held) {
                frames.push_back(m);
                times.push_back(std::move(hopTimes));
            }
        }
        std::vector<long long> free;
        for (const long long m : frames) {
            const long long q = floorDiv(m, ns);
            if ((testedBit >= 0 && q == 0) || std::find(free.begin(), free.end(), q) != free.end())
                continue;
            free.push_back(q);
        }
        if (free.size() > 20) refuse("the exact rate needs the pulse's reach within 20 bits");
        const std::size_t choices = std::size_t{1} << free.size();
        const double weight = 1.0 / (static_cast<double>(delays.size()) * choices);
        for (std::size_t choice = 0; choice < choices; ++choice) {
            std::vector<Atom> law{{0.0, 0.0, 1.0}};
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const long long q = floorDiv(frames[i], ns);
                int bit = testedBit;
                if (!(testedBit >= 0 && q == 0)) {
                    const auto at = static_cast<std::size_t>(
                        std::find(free.begin(), free.end(), q) - free.begin());
                    bit = static_cast<int>((choice >> at) & 1U);
                }
                std::vector<Atom> frame;
                const double each = 1.0 / static_cast<double>(times[i].size());
                for (const double time : times[i]) {
                    double sum = 0.0, magnitude = 0.0;
                    int terms = 0;
                    for (const double t : templates) {
                        const double s = d + time + link.shiftOf[bit] - t;
                        if (s < response.lowest() || s > response.highest()) continue;
                        const double c = link.signOf[bit] * response.exact(s);
                        sum += c;
                        magnitude += std::abs(c);
                        ++terms;
                    }
                    const double r = terms * (64.0 * eps * pulseEnergy() + eps * magnitude) +
                                     eps * std::abs(sum);
                    frame.push_back({sum - r, sum + r, each});
                }
                merge(frame, 0.0);
                law = convolved(law, frame, width, most, lost);
            }
            for (Atom& atom : law) atom.p *= weight;
            mixture.insert(mixture.end(), law.begin(), law.end());
        }
        if (mixture.size() > 8 * most) mergeWithin(mixture, width, most, lost);
    }
    mergeWithin(mixture, width, most, lost);
    return mixture;
}

}  // namespace

std::vector<ExactRate> randomCodeRates(int users, const std::vector<double>& ebn0Db,
                                       const LinkSettings& settings, double tolerance, int threads,
                                       const LinkControl& control) {
    if (users < 1) refuse("a link has at least one user, not " + std::to_string(users));
    if (threads < 1) refuse("threads must be at least 1");
    if (!(tolerance >= 1e-14) || !std::isfinite(tolerance)) {
        refuse("the tolerance must be a relative error of at least 1e-14, not " + shown(tolerance));
    }
    if (settings.chipsPerFrame < 1) refuse("random codes need chips_per_frame, at least 1");
    if (!settings.receivers.empty() || !settings.powersDb.empty()) {
        refuse("random codes take no receivers and no powers: every user is alike");
    }
    if (!settings.synchronous) {
        refuse("the exact rate of random codes is computed for chip-synchronous users only");
    }
    if (ebn0Db.empty()) refuse("the exact rate needs at least one Eb/N0");
    for (const double point : ebn0Db) model::checkEbn0(point);
    // The link's checks, on codes whose every pulse may take the frame's last chip.
    const std::vector<LinkCode> codes(
        static_cast<std::size_t>(users),
        LinkCode{{settings.chipsPerFrame - 1}, settings.chipsPerFrame});
    checkLink(codes, settings);
    const Link link = model::linkOf(codes, settings, 0);
    const int ns = link.pulsesPerBit;
    const int nc = link.chipsPerFrame;
    double configurations = 1.0;
    for (int f = 0; f < ns; ++f) configurations *= nc;
    if (configurations > 1e6) {
        refuse("random codes enumerate the receiver's Nc^Ns hops of a bit: " +
               shown(configurations) + " are too many");
    }
    const auto tasks = static_cast<std::size_t>(configurations);
    std::vector<double> delays;
    for (int a = 0; a < ns; ++a) {
        for (int c = 0; c < nc; ++c) delays.push_back(a * link.frameTime + c * link.chipTime);
    }
    const std::size_t points = ebn0Db.size();
    // The configurations in at most 4096 runs of consecutive ones, each summed
    // in order by one thread and the runs summed in order at the end, so that
    // the rates do not depend on the threads.
    const std::size_t run = (tasks + 4095) / 4096;
    const std::size_t runs = (tasks + run - 1) / run;
    std::vector<double> lowOf(runs * points, 0.0), highOf(runs * points, 0.0);
    std::atomic<long long> done{0};
    const std::size_t most = 1024;  // as for given codes
    const Derivatives derivatives(link.response);
    const auto interferers = static_cast<double>(users - 1);
    forEachOnThreads(runs, threadsOf(runs, threads), [&](std::size_t c, int worker) {
        for (std::size_t t = c * run; t < std::min(tasks, (c + 1) * run); ++t) {
            if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) {
                throw Stopped();
            }
            // The receiver's hops of the bit: configuration t in base Nc.
            std::vector<int> hops(static_cast<std::size_t>(ns));
            std::vector<double> templates(static_cast<std::size_t>(ns));
            std::size_t rest = t;
            for (int f = 0; f < ns; ++f) {
                hops[static_cast<std::size_t>(f)] =
                    static_cast<int>(rest % static_cast<std::size_t>(nc));
                rest /= static_cast<std::size_t>(nc);
                templates[static_cast<std::size_t>(f)] =
                    f * link.frameTime + hops[static_cast<std::size_t>(f)] * link.chipTime;
            }
            std::vector<double> sigmas(points);
            double finest = 1e-3 * tieBand / (interferers + 1.0);
            for (std::size_t e = 0; e < points; ++e) {
                const model::Noise noise(link, ebn0Db[e]);
                sigmas[e] = noise.on() ? noise.spread(templates.data(), ns) : 0.0;
                if (sigmas[e] > 0.0) {
                    finest = std::min(finest, 0.02 * tolerance * sigmas[e] / (interferers + 1.0));
                }
            }
            Loss interfererLost;
            const std::vector<Atom> interferer =
                randomHopLaw(link, templates, delays, {}, -1, finest, most, &interfererLost);
            const std::vector<Atom> sharpInterferer =
                randomHopLaw(link, templates, delays, {}, -1, finest, most, nullptr);
            std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
            for (int bit = 0; bit < 2; ++bit) {
                Loss lost;
                std::vector<Atom> smooth =
                    randomHopLaw(link, templates, {0.0}, hops, bit, finest, most, &lost);
                std::vector<Atom> sharp =
                    randomHopLaw(link, templates, {0.0}, hops, bit, finest, most, nullptr);
                for (int k = 1; k < users; ++k) {
                    smooth = convolved(smooth, interferer, finest, most, &lost);
                    lost.add(interfererLost);
                    sharp = convolved(sharp, sharpInterferer, finest, most);
                }
                for (std::size_t e = 0; e < points; ++e) {
                    const double sigma = sigmas[e];
                    if (sigma == 0.0) {
                        errorBounds(sharp, bit, 0.0, taskLow[e], taskHigh[e]);
                        continue;
                    }
                    // Merges, bounded by the derivatives of the noise's tail.
                    double lo = 0.0, hi = 0.0;
                    errorBounds(smooth, bit, sigma, lo, hi);
                    const double left = derivatives.lossOf(lost, sigma) * (1.0 + 1e-9);
                    taskLow[e] += lo - left;
                    taskHigh[e] += hi + left;
                }
            }
            for (std::size_t e = 0; e < points; ++e) {
                lowOf[c * points + e] += taskLow[e] / (2.0 * configurations);
                highOf[c * points + e] += taskHigh[e] / (2.0 * configurations);
            }
            const long long now = done.fetch_add(1) + 1;
            if (control.progress && worker == 0)
                control.progress(now, static_cast<long long>(tasks));
        }
    });
    std::vector<double> low(points, 0.0), high(points, 0.0);
    for (std::size_t c = 0; c < runs; ++c) {
        for (std::size_t e = 0; e < points; ++e) {
            low[e] += lowOf[c * points + e];
            high[e] += highOf[c * points + e];
        }
    }
    if (control.progress) {
        control.progress(static_cast<long long>(tasks), static_cast<long long>(tasks));
    }
    std::vector<ExactRate> rates;
    for (std::size_t e = 0; e < points; ++e) {
        const double lo = std::max(0.0, low[e] * (1.0 - 1e-12));
        const double hi = std::min(1.0, high[e] * (1.0 + 1e-12));
        ExactRate rate{0.5 * (lo + hi), 0.5 * (hi - lo), 0.0};
        rate.relError = rate.ber > 0.0 ? rate.absError / rate.ber : 0.0;
        if (rate.ber == 0.0 && rate.absError > 0.0) rate.relError = 1.0;
        if (rate.relError > tolerance) {
            refuse("the exact rate of random codes at Eb/N0 " + shown(ebn0Db[e]) + " dB is " +
                   shown(rate.ber) + " within a proved relative error of " + shown(rate.relError) +
                   ", not the tolerance " + shown(tolerance) + " asked for");
        }
        rates.push_back(rate);
    }
    return rates;
}

}  // namespace hopsim::link
