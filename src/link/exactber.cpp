#include "exactber.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>

#include "channellink.h"
#include "exactlaw.h"
#include "exacttasks.h"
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
using law::integratePiece;
using law::Law;
using law::legendreNode;
using law::legendreWeight;
using law::Loss;
using law::merge;
using law::mergeWithin;
using law::nodes;
using law::order;
using law::shown;
using law::tail;
using law::Task;

// A pulse of a user near the bit: its time from the user's frame 0 (m Tf +
// hop Tc) and the index of its data bit (floor(m / Ns)).
struct Pulse {
    double time;
    long long bit;
    long long chips;  // time / Tc, a whole number: m Nc + hop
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
            if (reaches) {
                pulses.push_back(
                    {time, floorDiv(m, link_.pulsesPerBit), m * link_.chipsPerFrame + hop});
            }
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
    const double remainder = law::legendreRemainder();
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
                integratePiece(
                    begin, length, x, points, cell, density, quietest, bounds, remainder, share,
                    law,
                    [&](double u, double w) {
                        double rounding = 0.0;
                        const double v = a * meeting.output(pulses, bits, from + u, rounding);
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

// The bounds of the derivatives of the pulse's correlation over short
// stretches of s: sup |c^(j)| over each stretch of 0.02 in y = sqrt(b) s is
// the largest size of the Hermite function on a grid 1e-4 apart within it
// (with the recurrence's rounding), plus half the spacing times the next
// order's bound on the same stretch (the highest order's next from its bound
// over every y).  A cell in a pulse's tail, where the correlation all but
// vanishes, is then bounded by the tail's derivatives, not the peak's, and
// can be far wider.
class LocalSlopes {
public:
    explicit LocalSlopes(const PulseResponse& response)
        : lowest_(response.lowest()), highest_(response.highest()) {
        const double b = std::numbers::pi / (Derivatives::tau() * Derivatives::tau());
        rootB_ = std::sqrt(b);
        const double z = rootB_ * (response.lowest() + response.highest());
        const double scale = 0.5 * std::sqrt(std::numbers::pi / b);
        yLow_ = rootB_ * lowest_;
        bins_ = std::max(1, static_cast<int>(std::ceil((rootB_ * highest_ - yLow_) / binWidth)));
        const int top = 4 + order;
        const std::vector<double> global = Derivatives::hermiteBounds(top + 1, z);
        const auto bins = static_cast<std::size_t>(bins_);
        std::vector<double> most(static_cast<std::size_t>(top + 1) * bins, 0.0);
        const auto size = static_cast<std::size_t>(top + 2);
        std::vector<long double> at(size), error(size), there(size), thereError(size);
        const long long points = static_cast<long long>(bins_) * perBin;
        const double step = binWidth / perBin;
        for (long long i = 0; i <= points; ++i) {
            const double y = yLow_ + static_cast<double>(i) * step;
            Derivatives::values(y, top + 1, at, error);
            if (z != 0.0) Derivatives::values(y - z, top + 1, there, thereError);
            // A point on the edge of two stretches counts in both.
            const auto bin = static_cast<std::size_t>(std::min(i / perBin, points / perBin - 1));
            const std::size_t before = (i % perBin == 0 && i > 0 && i < points) ? bin - 1 : bin;
            for (int n = 4; n <= top; ++n) {
                const auto k = static_cast<std::size_t>(n);
                const long double v = z != 0.0 ? at[k] - there[k] : at[k];
                const long double e = z != 0.0 ? error[k] + thereError[k] : error[k];
                const double size1 = static_cast<double>(std::fabs(v) + e) * (1.0 + 1e-15);
                double& here = most[k * bins + bin];
                double& left = most[k * bins + before];
                here = std::max(here, size1);
                left = std::max(left, size1);
            }
        }
        table_.assign(static_cast<std::size_t>(order + 1) * bins, 0.0);
        for (std::size_t i = 0; i < bins; ++i) {
            double next = global[static_cast<std::size_t>(top + 1)];
            for (int n = top; n >= 4; --n) {
                const double bound =
                    most[static_cast<std::size_t>(n) * bins + i] + 0.5 * step * next;
                next = bound;
                const int j = n - 4;
                table_[static_cast<std::size_t>(j) * bins + i] =
                    scale / 16.0 * std::pow(b, 0.5 * j) * bound * (1.0 + 1e-12);
            }
        }
    }

    // sup |c| over the first and last stretch, 0.003 ns at the ends of the
    // reach.
    double atEnds() const {
        return std::max(table_[0], table_[static_cast<std::size_t>(bins_ - 1)]);
    }

    // x[j] += weight sup |c^(j)(s)| over s in [s0, s1], j = 1 ... order.
    void add(double s0, double s1, double weight, double* x) const {
        const int i0 = binOf(std::max(s0, lowest_), -1e-9);
        const int i1 = std::max(i0, binOf(std::min(s1, highest_), 1e-9));
        const auto bins = static_cast<std::size_t>(bins_);
        for (int j = 1; j <= order; ++j) {
            const double* row = &table_[static_cast<std::size_t>(j) * bins];
            double most = 0.0;
            for (int i = i0; i <= i1; ++i) most = std::max(most, row[i]);
            x[j] += weight * most;
        }
    }

private:
    static constexpr double binWidth = 0.02;
    static constexpr long long perBin = 200;

    int binOf(double s, double nudge) const {
        const double at = (rootB_ * s - yLow_) / binWidth + nudge;
        return std::clamp(static_cast<int>(std::floor(at)), 0, bins_ - 1);
    }

    double lowest_;
    double highest_;
    double rootB_ = 0.0;
    double yLow_ = 0.0;
    int bins_ = 1;
    std::vector<double> table_;  // sup |c^(j)| of stretch i at j * bins + i
};

// The partial Bell polynomials B_(order, m)(x_1 ... x_order), m = 0 ... order,
// into bell (as bellAt, without its allocations: it runs once a cell).
struct Binomials {
    // choose[n][i] = C(n - 1, i - 1), the coefficients of the recurrence.
    double choose[order + 1][order + 1]{};
    Binomials() {
        for (int n = 1; n <= order; ++n) {
            double c = 1.0;
            for (int i = 1; i <= n; ++i) {
                choose[n][i] = c;
                c = c * (n - i) / i;
            }
        }
    }
};
const Binomials binomials;

void bellInto(const double* x, double* bell) {
    double table[order + 1][order + 1]{};
    table[0][0] = 1.0;
    for (int n = 1; n <= order; ++n) {
        const double* choose = binomials.choose[n];
        for (int m = 1; m <= n; ++m) {
            double sum = 0.0;
            for (int i = 1; i <= n - m + 1; ++i) sum += choose[i] * x[i] * table[n - i][m - 1];
            table[n][m] = sum;
        }
    }
    for (int m = 0; m <= order; ++m) bell[m] = table[order][m];
}

// The moments kept of each bin of an interferer's law: 0 ... taylor - 1 of
// the values about the bin's centre; the next one bounds what Taylor's
// formula of exp(i w x) leaves out.
constexpr int taylor = 6;

// An interferer's law as the characteristic function reads it: its atoms
// gathered into bins `width` apart, each the moments of its values about the
// bin's centre, with what the atoms leave out of the function at a frequency
// w: sum over m of rule[m] w^m (the quadrature), w rounding (the rounding of
// the values), the weights' rounding and w^taylor high / taylor! (the moments
// dropped).
struct Binned {
    double width = 1.0;
    long long first = 0;  // bin i is centred on (first + i) width
    std::vector<std::array<double, taylor>> bins;
    double high = 0.0;  // sum of p d^taylor, d a value's distance from its bin's centre
    double rounding = 0.0;
    double weights = 0.0;
    double slivers = 0.0;  // the weight the rounding of cell ends can move
    double hull = 0.0;     // every value within [-hull, hull]
    double rule[order + 1]{};

    void add(double v, double p, double r) {
        const auto index = static_cast<long long>(std::nearbyint(v / width));
        const double d = v - static_cast<double>(index) * width;
        std::array<double, taylor>& bin = at(index);
        double power = p;
        for (int n = 0; n < taylor; ++n) {
            bin[static_cast<std::size_t>(n)] += power;
            power *= d;
        }
        high += std::abs(power);
        rounding += p * (r + 2.0 * eps * std::abs(v));
        weights += p;
        hull = std::max(hull, std::abs(v) + r);
    }

    // The bin centred on index * width, made where there is none.
    std::array<double, taylor>& at(long long index) {
        if (bins.empty()) {
            first = index;
            bins.emplace_back();
        } else if (index < first) {
            bins.insert(bins.begin(), static_cast<std::size_t>(first - index),
                        std::array<double, taylor>{});
            first = index;
        } else if (index >= first + static_cast<long long>(bins.size())) {
            bins.resize(static_cast<std::size_t>(index - first + 1));
        }
        return bins[static_cast<std::size_t>(index - first)];
    }
};

// The pairs of a pulse and a template that meet on a piece of delays: the
// output is amplitude sum sign c(u + offset) at the delay u into the window.
struct Pair {
    double offset;
    double sign;
    // The offset as whole chips and a shift (table keys need it exact).
    long long chips = 0;
    double shift = 0.0;
};

// What interfererBins needs of a task: the bounds of the correlation's
// derivatives, what a w^m costs the rate (costOf[m]), the remainder's share
// per unit of delay it may take (density) and the bins' width.
struct Cutting {
    const LocalSlopes* slopes;
    double peak = 0.0;  // sup |c|
    double slope;       // sup |c'|
    double atEnds;      // sup |c| near the ends of its reach
    double costOf[order + 1];
    double density;
    double width;
};

// Gauss-Legendre over the delays [begin, end] of a piece where `pairs` meet
// (output amplitude sum sign c(u + offset)): cells as wide as the remainder
// allows, each node an atom of `share` times its weight, handed to
// `atom(value, weight, rounding)`; then `cell(from, to, rule)` with the
// cell's remainder per order m of w, rule[m].  h carries the last cell's width to the next piece.
template <class AddAtom, class AddCell>
void integrate(const Link& link, const Cutting& cutting, double amplitude,
               const std::vector<Pair>& pairs, double begin, double end, double share,
               double timeRounding, double& h, AddAtom&& atom, AddCell&& cell) {
    const double remainder = law::legendreRemainder();
    const double lowest = link.response.lowest();
    const double highest = link.response.highest();
    const double magnitude = std::abs(amplitude);
    double x[order + 1];
    double bell[order + 1];
    for (double u = begin; u < end;) {
        double span = std::min(h, end - u);
        double error = 0.0;
        for (;;) {
            std::fill(x, x + order + 1, 0.0);
            for (const Pair& pair : pairs) {
                cutting.slopes->add(u + pair.offset, u + span + pair.offset, magnitude, x);
            }
            bellInto(x, bell);
            double worst = 0.0;
            for (int m = 1; m <= order; ++m) worst += cutting.costOf[m] * bell[m];
            error = remainder * std::pow(span, order) * worst;
            if (error <= cutting.density || span <= 1e-12 * link.frameTime) break;
            span *= std::max(0.1, 0.8 * std::pow(cutting.density / error, 1.0 / order));
        }
        const bool last = end - u <= span;
        if (last) span = end - u;
        for (int n = 0; n < nodes; ++n) {
            const double at = u + 0.5 * span * (1.0 + legendreNode[n]);
            double sum = 0.0, size = 0.0;
            for (const Pair& pair : pairs) {
                const double s = at + pair.offset;
                if (s < lowest || s > highest) continue;
                const double c = pair.sign * link.response.exact(s);
                sum += c;
                size += std::abs(c);
            }
            const double v = amplitude * sum;
            const double r =
                magnitude * (static_cast<double>(pairs.size()) * (64.0 * eps * pulseEnergy()) +
                             eps * size) +
                eps * std::abs(v) + x[1] * timeRounding;
            atom(v, 0.5 * span * legendreWeight[n] * share, r);
        }
        const double cellRule =
            std::numbers::sqrt2 * share * remainder * std::pow(span, order + 1) * (1.0 + 1e-12);
        double rule[order + 1]{};
        for (int m = 1; m <= order; ++m) rule[m] = cellRule * bell[m];
        cell(u, last ? end : u + span, rule);
        // The next cell as wide as this one's remainder allows.
        h = span *
            std::clamp(0.9 * std::pow(cutting.density / std::max(error, 1e-300), 1.0 / order), 0.5,
                       2.0);
        u = last ? end : u + span;
    }
}

// The pairs that meet on a piece recur: two codes on whole chips give a few
// relative offsets of their pairs (an integer of chips, plus a PPM shift),
// and each recurs over the delays and the interferers of one amplitude.  A
// table holds Gauss-Legendre's cells over every s (of the first pair) where
// all of a set of pairs meet, cut once (for the strictest task), with their
// atoms and remainders: a piece takes the whole cells inside its stretch
// from it and integrates only its two ends.  Each worker keeps its own.
struct PairTable {
    std::vector<double> edges;  // cell i is [edges[i], edges[i + 1]]
    struct Node {
        double value;
        double weight;
        double rounding;
    };
    std::vector<Node> atoms;   // cell i's are atoms[nodes i ... nodes (i + 1) - 1]
    std::vector<double> rule;  // cell i's at (order + 1) i + m
    std::vector<double> offsets;
    // Each cell's atoms binned as an interferer's law bins them: the bins
    // of cell i are binned[starts[i] ... starts[i + 1] - 1].
    struct CellBin {
        long long index;
        std::array<double, taylor> moments;
    };
    std::vector<CellBin> binned;
    std::vector<std::size_t> starts;
    struct CellSums {
        double high;
        double rounding;
        double weights;
        double hull;
    };
    std::vector<CellSums> sums;

    // pairs' offsets are relative to the first's (0).
    PairTable(const Link& link, const Cutting& cutting, double amplitude,
              const std::vector<Pair>& pairs) {
        for (const Pair& pair : pairs) offsets.push_back(pair.offset);
        double from = link.response.lowest(), to = link.response.highest();
        for (const Pair& pair : pairs) {
            from = std::max(from, link.response.lowest() - pair.offset);
            to = std::min(to, link.response.highest() - pair.offset);
        }
        double h = 0.05 * link.frameTime;
        edges.push_back(from);
        if (!(from < to)) return;
        // Where another pair can begin or end meeting: its offset from the
        // first's is a whole number of chips and a shift or none, so at
        // lowest or highest less that; the cells end there too, so that a
        // piece is whole cells.
        const double reach = link.response.highest() - link.response.lowest();
        const auto chips = static_cast<long long>(std::ceil(reach / link.chipTime)) + 1;
        std::vector<double> ends{to};
        for (long long k = -chips; k <= chips; ++k) {
            for (const double shift : {-link.shift, 0.0, link.shift}) {
                const double apart = static_cast<double>(k) * link.chipTime + shift;
                for (const double end :
                     {link.response.lowest() - apart, link.response.highest() - apart}) {
                    if (end > from && end < to) ends.push_back(end);
                }
            }
        }
        std::sort(ends.begin(), ends.end());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
        double begin = from;
        for (const double end : ends) {
            if (!(end > begin)) continue;
            integrate(
                link, cutting, amplitude, pairs, begin, end, 1.0, 0.0, h,
                [&](double v, double p, double r) {
                    atoms.push_back({v, p, r});
                },
                [&](double, double cellEnd, const double* cellRule) {
                    edges.push_back(cellEnd);
                    rule.insert(rule.end(), cellRule, cellRule + order + 1);
                });
            begin = end;
        }
        starts.push_back(0);
        for (std::size_t c = 0; c + 1 < edges.size(); ++c) {
            Binned cell;
            cell.width = cutting.width;
            for (std::size_t n = c * nodes; n < (c + 1) * nodes; ++n) {
                cell.add(atoms[n].value, atoms[n].weight, atoms[n].rounding);
            }
            for (std::size_t i = 0; i < cell.bins.size(); ++i) {
                if (cell.bins[i][0] == 0.0) continue;
                binned.push_back({cell.first + static_cast<long long>(i), cell.bins[i]});
            }
            starts.push_back(binned.size());
            sums.push_back({cell.high, cell.rounding, cell.weights, cell.hull});
        }
    }
};

class PairTables {
public:
    PairTables(const Link& link, const Cutting& strictest) : link_(link), strictest_(strictest) {}

    // The table of pairs at offsets relative to `first`, in order of offset,
    // and how far any offset is from the table's (offsets some ulp apart
    // share one: the same chips, summed in another order).
    const PairTable& of(double amplitude, const std::vector<Pair>& pairs, double first,
                        double& apart) {
        key_.assign(1, amplitude);
        relative_.clear();
        for (const Pair& pair : pairs) {
            // From the whole chips apart and the shifts: exact but for one
            // rounding of a small number, and the same for every piece.
            const double apart = static_cast<double>(pair.chips - pairs[0].chips) * link_.chipTime +
                                 (pair.shift - pairs[0].shift);
            relative_.push_back({apart, pair.sign});
            key_.push_back(std::nearbyint(apart * 1e11));
            key_.push_back(pair.sign);
        }
        (void)first;
        auto found = tables_.find(key_);
        if (found == tables_.end()) {
            found = tables_.emplace(key_, PairTable(link_, strictest_, amplitude, relative_)).first;
        }
        apart = 0.0;
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            apart = std::max(apart, std::abs(relative_[p].offset - found->second.offsets[p]));
        }
        return found->second;
    }

private:
    const Link& link_;
    const Cutting& strictest_;
    std::vector<double> key_;
    std::vector<Pair> relative_;
    std::map<std::vector<double>, PairTable> tables_;
};

// An interferer's law for the characteristic function.  Its delay u runs
// over lcm(p_k, Ns) frames; they split at every end of a pulse's reach of a
// template (for either data bit) into pieces; on a piece, the data bits of
// the pulses that reach a template are enumerated (no other bit changes the
// output there), and each choice gives the same pairs all over the piece,
// its output analytic.  Its integral is Gauss-Legendre's over cells, each
// node an atom of its weight, as wide as the remainder allows: sqrt 2 (real
// and imaginary parts) times the rule's constant times h^11 times the bound
// of the tenth derivative of exp(i w X(u)), sum over m of w^m times the Bell
// polynomials of the bounds of X's derivatives on the cell (weighed for the
// choice of cells by what a w^m costs the rate at the quietest noise).  The
// cells come from the table of the piece's pairs, whose cells end where a
// piece can; a piece whose ends are no table's is integrated on its own.
// Delays where no pair meets are an exact atom at 0.
Binned interfererBins(const Link& link, const Meeting& meeting, const UserCode& user,
                      const Cutting& cutting, PairTables& tables, const std::atomic<bool>* stop) {
    Binned law;
    law.width = cutting.width;
    const double tf = link.frameTime;
    const double a = user.amplitude;
    const double lowest = link.response.lowest();
    const double highest = link.response.highest();
    const double total = static_cast<double>(user.delayFrames) * tf;
    // A node's s rounds by some ulp of the times it is summed from.
    const double timeRounding =
        8.0 * eps * (total + (link.pulsesPerBit + 2.0) * tf + 2.0 * (highest - lowest));
    struct Stretch {
        double begin;
        double end;
        std::size_t pulse;
        int bit;
        double offset;
        long long chips;  // the pulse's chips less the template's
    };
    const std::vector<Pulse> pulses = meeting.pulsesNear(user, 0, 0.0, total);
    std::vector<Stretch> stretches;
    std::vector<double> ends{0.0, total};
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        for (const double t : meeting.templates()) {
            const auto templateChips = static_cast<long long>(std::nearbyint(t / link.chipTime));
            for (int bit = 0; bit < 2; ++bit) {
                const double o = pulses[i].time + link.shiftOf[bit] - t;
                const double begin = std::max(0.0, lowest - o);
                const double end = std::min(total, highest - o);
                if (begin < end) {
                    stretches.push_back({begin, end, i, bit, o, pulses[i].chips - templateChips});
                    ends.push_back(begin);
                    ends.push_back(end);
                }
            }
        }
    }
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& x, const Stretch& y) { return x.begin < y.begin; });
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::vector<const Stretch*> active;
    std::vector<long long> free;
    std::vector<Pair> pairs;
    double silent = 0.0;
    double cells = 0.0;
    double h = 0.05 * tf;
    const auto atom = [&](double v, double p, double r) { law.add(v, p, r); };
    const auto cell = [&](double, double, const double* rule) {
        for (int m = 1; m <= order; ++m) law.rule[m] += rule[m];
        cells += 1.0;
    };
    // A table's edge within some ulp of a piece's end is that end.
    const double near = 64.0 * eps * (total + tf + highest - lowest);
    // How far a piece's computed end can be from the true one.
    const double endRounding = 4.0 * eps * (total + tf + highest - lowest);
    std::size_t next = 0;  // the first stretch not yet begun
    for (std::size_t piece = 0; piece + 1 < ends.size(); ++piece) {
        if ((piece & 1023U) == 0 && stop != nullptr && stop->load(std::memory_order_relaxed)) {
            throw Stopped();
        }
        const double begin = ends[piece];
        const double end = ends[piece + 1];
        const double middle = 0.5 * (begin + end);
        while (next < stretches.size() && stretches[next].begin <= middle) {
            active.push_back(&stretches[next++]);
        }
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const Stretch* s) { return s->end < middle; }),
                     active.end());
        cells += 1.0;
        if (active.empty()) {
            silent += (end - begin) / total;
            continue;
        }
        free.clear();
        for (const Stretch* s : active) {
            const long long bit = pulses[s->pulse].bit;
            if (std::find(free.begin(), free.end(), bit) == free.end()) free.push_back(bit);
        }
        if (free.size() > 20) refuse("the exact rate needs the pulse's reach within 20 bits");
        const std::size_t choices = std::size_t{1} << free.size();
        const double share = 1.0 / (total * static_cast<double>(choices));
        for (std::size_t choice = 0; choice < choices; ++choice) {
            pairs.clear();
            for (const Stretch* s : active) {
                const auto at = static_cast<std::size_t>(
                    std::find(free.begin(), free.end(), pulses[s->pulse].bit) - free.begin());
                if (static_cast<int>((choice >> at) & 1U) == s->bit) {
                    pairs.push_back(
                        {s->offset, link.signOf[s->bit], s->chips, link.shiftOf[s->bit]});
                }
            }
            if (pairs.empty()) {
                silent += (end - begin) * share;
                continue;
            }
            std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
                if (x.chips != y.chips) return x.chips < y.chips;
                if (x.shift != y.shift) return x.shift < y.shift;
                return x.sign < y.sign;
            });
            const double offset = pairs[0].offset;
            double apart = 0.0;
            const PairTable& table = tables.of(a, pairs, offset, apart);
            const std::vector<double>& edges = table.edges;
            const auto nearest = [&](double s) {
                const auto above = static_cast<std::size_t>(
                    std::lower_bound(edges.begin(), edges.end(), s) - edges.begin());
                std::size_t best = std::min(above, edges.size() - 1);
                if (above > 0 && std::abs(edges[above - 1] - s) < std::abs(edges[best] - s)) {
                    best = above - 1;
                }
                return best;
            };
            const std::size_t i0 = nearest(begin + offset);
            const std::size_t i1 = nearest(end + offset);
            const double off0 = std::abs(edges[i0] - (begin + offset));
            const double off1 = std::abs(edges[i1] - (end + offset));
            if (!(i0 < i1 && off0 <= near && off1 <= near)) {
                integrate(link, cutting, a, pairs, begin, end, share, timeRounding, h, atom, cell);
                continue;
            }
            // The pairs' offsets from the first's, rounded as the table's are
            // not: some ulp of the times, at the slope's bound.
            const double shifted = pairs.size() == 1
                                       ? 0.0
                                       : std::abs(a) * static_cast<double>(pairs.size()) *
                                             cutting.slope *
                                             (8.0 * eps * (highest - lowest + link.shift) + apart);
            for (std::size_t c = i0; c < i1; ++c) {
                for (std::size_t b = table.starts[c]; b < table.starts[c + 1]; ++b) {
                    std::array<double, taylor>& bin = law.at(table.binned[b].index);
                    for (std::size_t n = 0; n < taylor; ++n) {
                        bin[n] += share * table.binned[b].moments[n];
                    }
                }
                const PairTable::CellSums& sum = table.sums[c];
                law.high += share * sum.high;
                law.rounding += share * (sum.rounding + sum.weights * shifted);
                law.weights += share * sum.weights;
                law.hull = std::max(law.hull, sum.hull + shifted);
                for (int m = 1; m <= order; ++m) {
                    law.rule[m] += share *
                                   table.rule[c * (order + 1) + static_cast<std::size_t>(m)] *
                                   (1.0 + 1e-15);
                }
            }
            // The weight between the table's edges and the piece's ends (and
            // their rounding) is counted on the wrong side at most.
            // (their outputs differ by the pair that starts or stops
            // meeting there, within that of the reach's ends).
            law.rounding +=
                2.0 * (off0 + off1 + 2.0 * endRounding) * share * (std::abs(a) * cutting.atEnds);
        }
    }
    law.add(0.0, silent, 0.0);
    // Each end of a cell or piece rounds by some ulp of the delays, moving at
    // most that much weight between neighbours.
    // (whose outputs there differ by a pair at the end of its reach, or not
    // at all where a cell ends).
    law.rounding += 2.0 * endRounding * cells / total * (std::abs(a) * cutting.atEnds);
    law.slivers += 16.0 * eps * law.weights;
    return law;
}

// The law's characteristic function at w_j = (j + 1/2) step, j < count:
// sum over bins of exp(i w c) sum_n (i w)^n M_n / n!, and its error bound.
// exp(i w_j c) by the rotation from j to j + 1, whose rounding grows by a
// few ulp a step.
void characteristic(const Binned& law, double step, std::size_t count,
                    std::vector<std::complex<double>>& phi, std::vector<double>& error) {
    phi.assign(count, {0.0, 0.0});
    error.assign(count, 0.0);
    double inverse[taylor + 1];
    inverse[0] = 1.0;
    for (int n = 1; n <= taylor; ++n) inverse[n] = inverse[n - 1] / n;
    // Bins summed 64 at a time before they join the total.
    constexpr std::size_t block = 64;
    constexpr std::size_t fresh = 4;  // steps of the rotation between exact values
    std::vector<double> partRe(count, 0.0), partIm(count, 0.0);
    std::vector<long double> sumRe(count, 0.0L), sumIm(count, 0.0L);
    std::size_t inBlock = 0, blocks = 0;
    for (std::size_t i = 0; i < law.bins.size(); ++i) {
        const std::array<double, taylor>& m = law.bins[i];
        if (m[0] == 0.0) continue;
        const auto index = static_cast<double>(law.first + static_cast<long long>(i));
        // step and width are powers of 2, so (j + 1/2) step index width is
        // exact: each rotation starts from a correctly rounded value.
        const double turnAngle = step * index * law.width;
        const double turnRe = std::cos(turnAngle), turnIm = std::sin(turnAngle);
        double zRe = 0.0, zIm = 0.0;
        for (std::size_t j = 0; j < count; ++j) {
            if (j % fresh == 0) {
                const double angle = (static_cast<double>(j) + 0.5) * turnAngle;
                zRe = std::cos(angle);
                zIm = std::sin(angle);
            }
            const double w = (static_cast<double>(j) + 0.5) * step;
            const double w2 = w * w;
            const double re = m[0] - w2 * (m[2] * inverse[2] - w2 * m[4] * inverse[4]);
            const double im = w * (m[1] - w2 * (m[3] * inverse[3] - w2 * m[5] * inverse[5]));
            partRe[j] += zRe * re - zIm * im;
            partIm[j] += zRe * im + zIm * re;
            const double nextRe = zRe * turnRe - zIm * turnIm;
            zIm = zRe * turnIm + zIm * turnRe;
            zRe = nextRe;
        }
        if (++inBlock == block) {
            for (std::size_t j = 0; j < count; ++j) {
                sumRe[j] += partRe[j];
                sumIm[j] += partIm[j];
                partRe[j] = partIm[j] = 0.0;
            }
            inBlock = 0;
            ++blocks;
        }
    }
    for (std::size_t j = 0; j < count; ++j) {
        phi[j] = std::complex<double>(static_cast<double>(sumRe[j] + partRe[j]),
                                      static_cast<double>(sumIm[j] + partIm[j]));
    }
    ++blocks;
    // A term's rounding: its rotation (a few ulp a step from an exact value,
    // at most `fresh` steps), its polynomial and the sums it joins.
    // (the blocks' sums in long double, then one rounding to double).
    constexpr double unitLong = std::numeric_limits<long double>::epsilon();
    const double units =
        8.0 * fresh + 16.0 + 2.0 * block + 2.0 * static_cast<double>(blocks) * unitLong / eps;
    for (std::size_t j = 0; j < count; ++j) {
        const double w = (static_cast<double>(j) + 0.5) * step;
        double rule = 0.0;
        for (int m = order; m >= 1; --m) rule = (rule + law.rule[m]) * w;
        const double dropped = std::pow(w, taylor) * law.high * inverse[taylor];
        const double turning = units * eps * law.weights * std::exp(w * law.width);
        error[j] = (rule + dropped + w * law.rounding + law.slivers + turning) * (1.0 + 1e-12);
    }
}

// The terms of the inversion's sum for noise of deviation sigma: until the
// tail past them, (1/pi) sum of exp(-sigma^2 w_j^2 / 2) / (j + 1/2), is
// below 1e-22 (bounded by its first term and the integral beyond).
std::size_t termsFor(double sigma, double step, double& tailBound) {
    auto count = static_cast<std::size_t>(std::ceil(10.0 / (sigma * step)));
    for (;; ++count) {
        const double w = (static_cast<double>(count) + 0.5) * step;
        const double g = std::exp(-0.5 * sigma * sigma * w * w);
        tailBound = g / (std::numbers::pi * (static_cast<double>(count) + 0.5)) *
                    (1.0 + 1.0 / (step * sigma * sigma * w));
        if (tailBound <= 1e-22) return count;
    }
}

// The error probability of a tested bit whose statistic, before the noise
// of deviation sigma, is own + the interferers' outputs, from the
// characteristic function phi (at w_j = (j + 1/2) step, within bound[j]):
// P(Z < 0) = 1/2 - (1/pi) sum over j of Im(phi_Z(w_j)) / (j + 1/2), with
// phi_Z = phi exp(-sigma^2 w^2 / 2), whose rule differs from the truth by at
// most P(|Z| >= 2 pi / step) (the sum is 1/2 - E sq(step Z / 2) / 2, sq the
// square wave that is the sign of Z for |Z| < 2 pi / step), and whose tail
// past the terms summed is below the Gaussian factor's.  A one errs where
// Z >= 0.  Returns the probability and adds its error bound to `bound`.
double cfErrorProbability(const std::vector<std::complex<double>>& phi,
                          const std::vector<double>& phiBound, double step, double hull,
                          double sigma, int testedBit, double& bound) {
    double tailBound = 0.0;
    const std::size_t count = termsFor(sigma, step, tailBound);
    if (count > phi.size()) refuse("the characteristic function's grid is too short");
    // Summed in long double: what is left of 1/2 is the rate, far below the
    // terms, so their sum's rounding must be far below the rate.
    long double sum = 0.0L;
    double size = 0.0, error = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
        const double w = (static_cast<double>(j) + 0.5) * step;
        const double g = std::exp(-0.5 * sigma * sigma * w * w) / (static_cast<double>(j) + 0.5);
        sum += static_cast<long double>(g * phi[j].imag());
        size += g * std::abs(phi[j]);
        error += g * phiBound[j];
    }
    const double alias = 2.0 * tail((2.0 * std::numbers::pi / step - hull) / sigma);
    // Each term rounds by some ulp (exp, the quotient, the product), the
    // long double sum by its own ulp per term, the result by one of its own.
    constexpr double unitLong = std::numeric_limits<long double>::epsilon();
    const double rounding =
        (8.0 * eps + 2.0 * static_cast<double>(count) * unitLong) * size / std::numbers::pi +
        std::numeric_limits<double>::denorm_min();
    const long double s = sum / std::numbers::pi_v<long double>;
    const long double p = testedBit == 0 ? 0.5L - s : 0.5L + s;
    const auto rate = static_cast<double>(p);
    bound += (error / std::numbers::pi) * (1.0 + 1e-12) + alias + tailBound + rounding +
             eps * std::abs(rate);
    return rate;
}

// The interferers' characteristic function at w_j = (j + 1/2) step: the
// product of theirs, with the bound of its error (each factor's error
// carried by the others, which are within 1 + their errors of a true
// function of size 1 at most), on the grid every noisy point needs.  step
// keeps the statistic (own output within ownHull) 10 deviations of the
// loudest noise inside 2 pi / step.
struct Spectrum {
    double step = 0.0;
    double hull = 0.0;
    std::vector<std::complex<double>> phi;
    std::vector<double> bound;
};

Spectrum spectrumOf(const std::vector<Binned>& laws, double ownHull,
                    const std::vector<double>& sigmas) {
    Spectrum spectrum;
    spectrum.hull = ownHull;
    for (const Binned& law : laws) spectrum.hull += law.hull;
    spectrum.hull *= 1.0 + 1e-12;
    double loudest = 0.0;
    for (const double sigma : sigmas) loudest = std::max(loudest, sigma);
    // A power of 2, so that every w_j is exact.
    spectrum.step =
        std::exp2(std::floor(std::log2(2.0 * std::numbers::pi / (spectrum.hull + 10.0 * loudest))));
    std::size_t count = 0;
    for (const double sigma : sigmas) {
        double tailBound = 0.0;
        if (sigma > 0.0) count = std::max(count, termsFor(sigma, spectrum.step, tailBound));
    }
    spectrum.phi.assign(count, {1.0, 0.0});
    std::vector<double> errors(count, 0.0);
    std::vector<std::complex<double>> phi;
    std::vector<double> error;
    for (const Binned& law : laws) {
        characteristic(law, spectrum.step, count, phi, error);
        for (std::size_t j = 0; j < count; ++j) {
            spectrum.phi[j] *= phi[j];
            errors[j] += error[j];
        }
    }
    spectrum.bound.resize(count);
    const double products = static_cast<double>(laws.size()) + 2.0;
    for (std::size_t j = 0; j < count; ++j) {
        spectrum.bound[j] =
            errors[j] * std::exp(errors[j]) + 4.0 * products * eps * std::abs(spectrum.phi[j]);
    }
    return spectrum;
}

// The bounds of a tested bit's error probability at every noisy point, its
// statistic the own output's law (atoms) plus the interferers' spectrum.
void invert(const Spectrum& spectrum, const std::vector<Atom>& own, int bit,
            const std::vector<double>& sigmas, std::vector<double>& low,
            std::vector<double>& high) {
    const std::size_t count = spectrum.phi.size();
    std::vector<std::complex<double>> phi(count);
    std::vector<double> bound(count);
    for (std::size_t j = 0; j < count; ++j) {
        const double w = (static_cast<double>(j) + 0.5) * spectrum.step;
        std::complex<double> mine{0.0, 0.0};
        double error = 0.0, weights = 0.0;
        for (const Atom& atom : own) {
            // The angle w x as a sum of two doubles (exact), its small part
            // by the first order of its rotation (off by its square).
            const double x = 0.5 * (atom.low + atom.high);
            const double high = w * x;
            const double low = std::fma(w, x, -high);
            const double c = std::cos(high), s = std::sin(high);
            mine += atom.p * std::complex<double>(c - low * s, s + low * c);
            error += atom.p * (w * (0.5 * (atom.high - atom.low) + eps * std::abs(x)) + low * low);
            weights += atom.p;
        }
        error += 8.0 * eps * weights;
        phi[j] = mine * spectrum.phi[j];
        // |mine| <= 1 + error: what the interferers' error costs through it.
        bound[j] = (spectrum.bound[j] * (1.0 + error) + error * (1.0 + spectrum.bound[j])) *
                       (1.0 + 1e-12) +
                   8.0 * eps * std::abs(phi[j]);
    }
    for (std::size_t e = 0; e < sigmas.size(); ++e) {
        if (sigmas[e] == 0.0) continue;
        double left = 0.0;
        const double p =
            cfErrorProbability(phi, bound, spectrum.step, spectrum.hull, sigmas[e], bit, left);
        low[e] += p - left;
        high[e] += p + left;
    }
}

}  // namespace

namespace {

// A noisy point of continuous delays whose bound missed the tolerance with
// cells cut for a guess of the rate: worth one more try with finer cells.
struct TooCoarse {};

std::vector<std::vector<ExactRate>> exactRatesCut(const std::vector<LinkCode>& codes,
                                                  const std::vector<double>& ebn0Db,
                                                  const LinkSettings& settings, double tolerance,
                                                  int threads, const LinkControl& control,
                                                  double strictness, bool lastTry) {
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

    const std::vector<Task> tasks = law::tasksOf(links, settings.pulsesPerBit);
    const std::size_t points = ebn0Db.size();
    // Each task's weighted bounds, summed in task order once all are done.
    std::vector<double> lowOf(tasks.size() * points, 0.0);
    std::vector<double> highOf(tasks.size() * points, 0.0);
    std::atomic<long long> done{0};
    const auto total = static_cast<long long>(tasks.size());
    const Derivatives derivatives(links[0].response);
    // The atoms a law keeps: a convolution costs the square of it, and a
    // merge forced by it costs the moment (or width) it merges away, which
    // at 1024 stays some 1e-12 of the rate for whole-chip delays.
    const std::size_t most = 1024;
    const auto templatesOf = [&](const Task& task) {
        const Link& link = links[task.receiver];
        std::vector<double> templates(static_cast<std::size_t>(link.pulsesPerBit));
        model::placeTemplates(link, task.phase, templates);
        return templates;
    };
    // Continuous delays with noise go by the characteristic function: first
    // every interferer's law of every task, binned (one work item each, so
    // that the threads share them evenly), then each task's inversion.
    bool anyNoisy = false;
    for (const double point : ebn0Db) anyNoisy = anyNoisy || std::isfinite(point);
    const bool inverted = !settings.synchronous && anyNoisy;
    std::vector<std::vector<Binned>> binned(inverted ? tasks.size() : 0);
    // The highest rate reported so far, from the calling thread.
    long long reported = 0;
    const auto report = [&](long long now) {
        if (control.progress && now > reported) {
            reported = now;
            control.progress(now, total);
        }
    };
    std::unique_ptr<LocalSlopes> slopes;
    std::vector<Cutting> cuttings;
    Cutting strictest{};
    std::vector<PairTables> tables;
    // The interferers' laws of the tasks begin ... end - 1.
    std::function<void(std::size_t, std::size_t)> buildChunk;
    if (inverted) {
        slopes = std::make_unique<LocalSlopes>(links[0].response);
        const double squared = links[0].response.squaredIntegral();
        // Each task's cutting: cells whose remainder costs the rate at the
        // quietest noise some 1e-3 of the tolerance of a guess of the rate
        // (the Gaussian approximation, at least 1e-12), spread over the
        // interferers; a w^m costs it sqrt 2 2^(m/2 - 1) Gamma(m/2) /
        // (pi sigma^m).  The bins are 0.02 of the quietest deviation of all
        // tasks wide (what they drop then costs some 1e-15 of the rate).
        cuttings.resize(tasks.size());
        double quietestOfAll = std::numeric_limits<double>::max();
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const Link& link = links[tasks[t].receiver];
            const std::vector<double> templates = templatesOf(tasks[t]);
            double quietest = std::numeric_limits<double>::max();
            for (const double point : ebn0Db) {
                const model::Noise noise(link, point);
                if (noise.on()) {
                    quietest =
                        std::min(quietest, noise.spread(templates.data(), link.pulsesPerBit));
                }
            }
            quietestOfAll = std::min(quietestOfAll, quietest);
            double interference = 0.0;
            for (std::size_t u = 1; u < link.users.size(); ++u) {
                interference += link.users[u].amplitude * link.users[u].amplitude *
                                link.pulsesPerBit * squared / link.frameTime;
            }
            const double guess =
                std::max(1e-12, tail(link.pulsesPerBit * link.response.peak() /
                                     std::sqrt(quietest * quietest + interference)));
            Cutting& cutting = cuttings[t];
            cutting.slopes = slopes.get();
            cutting.slope = derivatives.slope[1];
            cutting.atEnds = slopes->atEnds();
            cutting.density = strictness * 1e-3 * tolerance * guess /
                              static_cast<double>(std::max<std::size_t>(1, link.users.size() - 1));
            for (int m = 1; m <= order; ++m) {
                cutting.costOf[m] = std::numbers::sqrt2 * std::pow(2.0, 0.5 * m - 1.0) *
                                    std::tgamma(0.5 * m) /
                                    (std::numbers::pi * std::pow(quietest, m));
            }
        }
        // The tables of a pair alone, cut for the strictest task.
        strictest = cuttings[0];
        // A power of 2 (see characteristic).
        const double width = std::exp2(std::floor(std::log2(0.02 * quietestOfAll)));
        for (Cutting& cutting : cuttings) {
            cutting.width = width;
            strictest.density = std::min(strictest.density, cutting.density);
            for (int m = 1; m <= order; ++m) {
                strictest.costOf[m] = std::max(strictest.costOf[m], cutting.costOf[m]);
            }
        }
        strictest.width = width;
        const int itemWorkers = threadsOf(tasks.size() * (links[0].users.size() - 1), threads);
        for (int w = 0; w < itemWorkers; ++w) tables.emplace_back(links[0], strictest);
        buildChunk = [&](std::size_t begin, std::size_t end) {
            std::vector<std::pair<std::size_t, std::size_t>> items;
            for (std::size_t t = begin; t < end; ++t) {
                const std::size_t interferers = links[tasks[t].receiver].users.size() - 1;
                binned[t].resize(interferers);
                for (std::size_t k = 0; k < interferers; ++k) items.emplace_back(t, k);
            }
            std::atomic<long long> itemsDone{0};
            const auto itemCount = static_cast<long long>(items.size());
            forEachOnThreads(
                items.size(), threadsOf(items.size(), threads), [&](std::size_t i, int worker) {
                    PairTables& mine = tables[static_cast<std::size_t>(worker)];
                    const auto [t, k] = items[i];
                    const Task& task = tasks[t];
                    const Link& link = links[task.receiver];
                    const std::vector<double> templates = templatesOf(task);
                    const Meeting meeting(link, templates);
                    binned[t][k] = interfererBins(link, meeting, link.users[k + 1], cuttings[t],
                                                  mine, control.stop);
                    const long long now = itemsDone.fetch_add(1) + 1;
                    if (worker == 0) {
                        report(static_cast<long long>(begin) +
                               now * static_cast<long long>(end - begin) / (2 * itemCount));
                    }
                });
        };
    }
    // Continuous delays' laws are held for 32 tasks at a time.
    const std::size_t chunk = inverted ? 32 : tasks.size();
    for (std::size_t first = 0; first < tasks.size(); first += chunk) {
        const std::size_t last = std::min(tasks.size(), first + chunk);
        if (inverted) buildChunk(first, last);
        std::atomic<long long> chunkDone{0};
        forEachOnThreads(
            last - first, threadsOf(last - first, threads), [&](std::size_t i, int worker) {
                const std::size_t t = first + i;
                if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) {
                    throw Stopped();
                }
                const Task& task = tasks[t];
                const Link& link = links[task.receiver];
                const std::size_t interferers = link.users.size() - 1;
                const std::vector<double> templates = templatesOf(task);
                const Meeting meeting(link, templates);
                std::vector<double> sigmas(points);
                for (std::size_t e = 0; e < points; ++e) {
                    const model::Noise noise(link, ebn0Db[e]);
                    sigmas[e] =
                        noise.on() ? noise.spread(templates.data(), link.pulsesPerBit) : 0.0;
                }
                const law::Points asked = law::pointsOf(sigmas, tolerance, interferers);
                const double finest = asked.finest;
                const bool noisy = asked.noisy, noiseless = asked.noiseless;
                const double quietest = asked.quietest;
                // Cells of continuous delays, at most some 20000 a frame: without
                // noise the slope's share of the finest width; with noise small
                // enough that the quadrature's remainder at the quietest noise stays
                // within a 1e-16 share of the tolerance per unit of delay (the rule's
                // order makes a far smaller share cost few cells more).
                const double widest = link.frameTime / 20000.0;
                const double coarse =
                    std::max(finest / std::max(derivatives.slope[1], 1e-300), widest);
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
                    if (noisy && !inverted) {
                        smooth.push_back(interfererLaw(link, meeting, link.users[k], nodes * least,
                                                       density, quietest, derivatives, true, finest,
                                                       most, control.stop));
                    }
                    if (noiseless) {
                        sharp.push_back(interfererLaw(
                            link, meeting, link.users[k], std::max(coarse, least), density,
                            quietest, derivatives, false, finest, most, control.stop));
                    }
                }
                std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
                Spectrum spectrum;
                if (inverted && noisy) {
                    double ownHull = 0.0;
                    for (int bit = 0; bit < 2; ++bit) {
                        for (const Atom& atom : ownLaw(link, meeting, task.phase, bit)) {
                            ownHull = std::max({ownHull, std::abs(atom.low), std::abs(atom.high)});
                        }
                    }
                    spectrum = spectrumOf(binned[t], ownHull, sigmas);
                    binned[t].clear();
                    binned[t].shrink_to_fit();
                }
                for (int bit = 0; bit < 2; ++bit) {
                    const std::vector<Atom> ownAtoms = ownLaw(link, meeting, task.phase, bit);
                    if (noiseless) {
                        law::noiselessBounds(ownAtoms, sharp, bit, sigmas, finest, most, taskLow,
                                             taskHigh);
                    }
                    if (!noisy) continue;
                    if (inverted) {
                        invert(spectrum, ownAtoms, bit, sigmas, taskLow, taskHigh);
                    } else {
                        law::noisyBounds(ownAtoms, smooth, bit, sigmas, asked.noisyWidth, most,
                                         derivatives, taskLow, taskHigh);
                    }
                }
                for (std::size_t e = 0; e < points; ++e) {
                    lowOf[t * points + e] = task.weight * taskLow[e];
                    highOf[t * points + e] = task.weight * taskHigh[e];
                }
                const long long now = done.fetch_add(1) + 1;
                const long long inChunk = chunkDone.fetch_add(1) + 1;
                if (worker == 0) {
                    report(inverted ? static_cast<long long>(first) +
                                          (static_cast<long long>(last - first) + inChunk) / 2
                                    : now);
                }
            });
    }
    if (control.progress) control.progress(total, total);
    std::vector<double> low, high;
    law::summed(tasks, lowOf, highOf, links.size(), points, low, high);
    return law::ratesWithin(low, high, receivers, ebn0Db, tolerance, "the exact rate of receiver ",
                            [&](std::size_t e) {
                                if (!lastTry && inverted && std::isfinite(ebn0Db[e])) {
                                    throw TooCoarse();
                                }
                            });
}

}  // namespace

std::vector<std::vector<ExactRate>> exactRates(const std::vector<LinkCode>& codes,
                                               const std::vector<double>& ebn0Db,
                                               const LinkSettings& settings, double tolerance,
                                               int threads, const LinkControl& control) {
    // The cells of continuous delays are cut for the Gaussian approximation's
    // rate; where the true one lies far below, a second try cuts them for a
    // millionth of it (some 4 times as many).
    try {
        return exactRatesCut(codes, ebn0Db, settings, tolerance, threads, control, 1.0, false);
    } catch (const TooCoarse&) {
        return exactRatesCut(codes, ebn0Db, settings, tolerance, threads, control, 1e-6, true);
    }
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

// The characteristic function of the output of a random-hop interferer at
// the templates, its frame 0 uniform over the bit's Ns frames (continuous):
// at w_j = (j + 1/2) step, j < count, with its error bound.  Given the delay
// d and the data bits the frames' hops are independent, so the function is
// the integral over d of the average over the bits of the product over the
// frames near the templates of (1/Nc) sum over the hops of exp(i w X_(m,h)).
// The delays split at every end of a pulse's reach of a template (for any
// hop and bit); on each piece and choice of the data bits of the frames
// whose pulses can meet a template there the integrand is analytic, and is
// integrated by Gauss-Legendre cells as interfererBins' are, the derivative
// bounds the largest over the hops of each frame (an average of
// exponentials has the bound of the largest), evaluated at every w.
// `grid(hull)` gives the step and count of the frequencies for an output
// within [-hull, hull].
void randomHopSpectrum(const Link& link, const std::vector<double>& templates,
                       const Cutting& cutting,
                       const std::function<std::pair<double, std::size_t>(double)>& grid,
                       std::vector<std::complex<double>>& phi, std::vector<double>& error,
                       double& hull, double& step, const std::atomic<bool>* stop) {
    const PulseResponse& response = link.response;
    const double lowest = response.lowest();
    const double highest = response.highest();
    const double tf = link.frameTime;
    const int ns = link.pulsesPerBit;
    const int nc = link.chipsPerFrame;
    const double span = ns * tf;
    const double reach = (nc - 1) * link.chipTime + link.shift;
    const auto firstFrame =
        static_cast<long long>(std::floor((templates.front() + lowest - span - reach) / tf)) - 1;
    const auto lastFrame = static_cast<long long>(std::ceil((templates.back() + highest) / tf)) + 1;
    struct Stretch {
        double begin;
        double end;
        long long frame;
        int hop;
        int bit;
        double offset;
    };
    std::vector<Stretch> stretches;
    std::vector<double> ends{0.0, span};
    // |X| within the sum over frames of the most any hop of it meets.
    hull = 0.0;
    for (long long m = firstFrame; m <= lastFrame; ++m) {
        double most = 0.0;
        for (int h = 0; h < nc; ++h) {
            for (int bit = 0; bit < 2; ++bit) {
                int meets = 0;
                for (const double t : templates) {
                    const double o =
                        static_cast<double>(m) * tf + h * link.chipTime + link.shiftOf[bit] - t;
                    const double begin = std::max(0.0, lowest - o);
                    const double end = std::min(span, highest - o);
                    if (begin < end) {
                        stretches.push_back({begin, end, m, h, bit, o});
                        ends.push_back(begin);
                        ends.push_back(end);
                        ++meets;
                    }
                }
                most = std::max(most, static_cast<double>(meets));
            }
        }
        hull += most * cutting.peak;
    }
    hull *= std::abs(link.users[1].amplitude) * (1.0 + 1e-12);
    const auto [gridStep, count] = grid(hull);
    step = gridStep;
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    const double remainder = law::legendreRemainder();
    const double a = link.users[1].amplitude;
    const double magnitude = std::abs(a);
    const double timeRounding = 8.0 * eps * (span + (ns + 4.0) * tf + highest - lowest);
    phi.assign(count, {0.0, 0.0});
    std::vector<long double> sumRe(count, 0.0L), sumIm(count, 0.0L);
    double rule[order + 1]{};
    double rounding = 0.0, weights = 0.0, cells = 0.0, silent = 0.0;
    std::size_t most = 1;
    std::vector<const Stretch*> active;
    std::vector<long long> frames, free;
    double h = 0.05 * tf;
    double x[order + 1], bell[order + 1], frameX[order + 1], hopX[order + 1];
    for (std::size_t piece = 0; piece + 1 < ends.size(); ++piece) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Stopped();
        const double begin = ends[piece];
        const double end = ends[piece + 1];
        const double middle = 0.5 * (begin + end);
        active.clear();
        frames.clear();
        free.clear();
        for (const Stretch& s : stretches) {
            if (s.begin <= middle && middle <= s.end) {
                active.push_back(&s);
                if (std::find(frames.begin(), frames.end(), s.frame) == frames.end()) {
                    frames.push_back(s.frame);
                }
                const long long q = floorDiv(s.frame, ns);
                if (std::find(free.begin(), free.end(), q) == free.end()) free.push_back(q);
            }
        }
        cells += 1.0;
        if (active.empty()) {
            silent += (end - begin) / span;
            continue;
        }
        if (free.size() > 20) refuse("the exact rate needs the pulse's reach within 20 bits");
        const std::size_t choices = std::size_t{1} << free.size();
        const double share = 1.0 / (span * static_cast<double>(choices));
        for (std::size_t choice = 0; choice < choices; ++choice) {
            const auto bitOf = [&](long long frame) {
                const auto at = static_cast<std::size_t>(
                    std::find(free.begin(), free.end(), floorDiv(frame, ns)) - free.begin());
                return static_cast<int>((choice >> at) & 1U);
            };
            for (double u = begin; u < end;) {
                double width = std::min(h, end - u), cellError = 0.0;
                for (;;) {
                    std::fill(x, x + order + 1, 0.0);
                    for (const long long frame : frames) {
                        std::fill(frameX, frameX + order + 1, 0.0);
                        for (int hop = 0; hop < nc; ++hop) {
                            std::fill(hopX, hopX + order + 1, 0.0);
                            for (const Stretch* s : active) {
                                if (s->frame != frame || s->hop != hop || s->bit != bitOf(frame))
                                    continue;
                                cutting.slopes->add(u + s->offset, u + width + s->offset, magnitude,
                                                    hopX);
                            }
                            for (int j = 1; j <= order; ++j) {
                                frameX[j] = std::max(frameX[j], hopX[j]);
                            }
                        }
                        for (int j = 1; j <= order; ++j) x[j] += frameX[j];
                    }
                    bellInto(x, bell);
                    double worst = 0.0;
                    for (int m = 1; m <= order; ++m) worst += cutting.costOf[m] * bell[m];
                    cellError = remainder * std::pow(width, order) * worst;
                    if (cellError <= cutting.density || width <= 1e-12 * tf) break;
                    width *=
                        std::max(0.1, 0.8 * std::pow(cutting.density / cellError, 1.0 / order));
                }
                const bool last = end - u <= width;
                if (last) width = end - u;
                for (int n = 0; n < nodes; ++n) {
                    const double at = u + 0.5 * width * (1.0 + legendreNode[n]);
                    const double weight = 0.5 * width * legendreWeight[n] * share;
                    // Each frame: the hops whose pulse meets a template, with
                    // their outputs; the others output nothing.
                    std::vector<std::vector<double>> outputs(frames.size());
                    double r = 0.0;
                    for (std::size_t f = 0; f < frames.size(); ++f) {
                        for (int hop = 0; hop < nc; ++hop) {
                            double sum = 0.0, size = 0.0;
                            int terms = 0;
                            for (const Stretch* s : active) {
                                if (s->frame != frames[f] || s->hop != hop ||
                                    s->bit != bitOf(frames[f]))
                                    continue;
                                const double sAt = at + s->offset;
                                if (sAt < lowest || sAt > highest) continue;
                                const double c = link.signOf[s->bit] * response.exact(sAt);
                                sum += c;
                                size += std::abs(c);
                                ++terms;
                            }
                            if (terms == 0) continue;
                            outputs[f].push_back(a * sum);
                            r = std::max(
                                r, magnitude * (terms * 64.0 * eps * pulseEnergy() + eps * size) +
                                       eps * std::abs(a * sum));
                        }
                    }
                    most = std::max(most, frames.size());
                    // Every frame's output rounds; the sum moves by their total.
                    r = r * static_cast<double>(frames.size()) + x[1] * timeRounding;
                    rounding += weight * r;
                    weights += weight;
                    for (std::size_t j = 0; j < count; ++j) {
                        const double w = (static_cast<double>(j) + 0.5) * step;
                        std::complex<double> product{1.0, 0.0};
                        for (std::size_t f = 0; f < frames.size(); ++f) {
                            std::complex<double> average{
                                static_cast<double>(nc - static_cast<int>(outputs[f].size())), 0.0};
                            for (const double v : outputs[f]) average += std::polar(1.0, w * v);
                            product *= average / static_cast<double>(nc);
                        }
                        sumRe[j] += weight * product.real();
                        sumIm[j] += weight * product.imag();
                    }
                }
                const double cellRule = std::numbers::sqrt2 * share * remainder *
                                        std::pow(width, order + 1) * (1.0 + 1e-12);
                for (int m = 1; m <= order; ++m) rule[m] += cellRule * bell[m];
                cells += 1.0;
                h = width * std::clamp(0.9 * std::pow(cutting.density / std::max(cellError, 1e-300),
                                                      1.0 / order),
                                       0.5, 2.0);
                u = last ? end : u + width;
            }
        }
    }
    weights += silent;
    error.assign(count, 0.0);
    for (std::size_t j = 0; j < count; ++j) {
        phi[j] = std::complex<double>(static_cast<double>(sumRe[j] + silent),
                                      static_cast<double>(sumIm[j]));
        const double w = (static_cast<double>(j) + 0.5) * step;
        double ruleAt = 0.0;
        for (int m = order; m >= 1; --m) ruleAt = (ruleAt + rule[m]) * w;
        // The angles' rounding (eps |w v| each, |v| within the hull), the
        // averages' and products' (some ulp a frame and hop), the sums'; the
        // cells' ends move weight between neighbours that differ by a pair
        // at the end of its reach.
        const double evaluation =
            (eps * w * hull + (16.0 * static_cast<double>(most) + 4.0 * nc + 16.0) * eps) * weights;
        const double slivers = 2.0 * timeRounding * cells / span *
                               (magnitude * cutting.atEnds * w * static_cast<double>(most));
        error[j] =
            (ruleAt + w * rounding + evaluation + slivers + 16.0 * eps * weights) * (1.0 + 1e-12);
    }
}

}  // namespace

std::vector<ExactRate> randomCodeRates(int users, const std::vector<double>& ebn0Db,
                                       const LinkSettings& settings, double tolerance, int threads,
                                       const LinkControl& control) {
    if (users < 1) refuse("users must be at least 1, not " + std::to_string(users));
    if (threads < 1) refuse("threads must be at least 1");
    if (!(tolerance >= 1e-14) || !std::isfinite(tolerance)) {
        refuse("the tolerance must be a relative error of at least 1e-14, not " + shown(tolerance));
    }
    if (settings.chipsPerFrame < 1) refuse("random codes need chips_per_frame, at least 1");
    if (!settings.receivers.empty() || !settings.powersDb.empty()) {
        refuse("random codes take no receivers and no powers: every user is alike");
    }
    if (ebn0Db.empty()) refuse("the exact rate needs at least one Eb/N0");
    for (const double point : ebn0Db) model::checkEbn0(point);
    const bool continuous = !settings.synchronous;
    for (const double point : ebn0Db) {
        if (continuous && !std::isfinite(point)) {
            refuse(
                "the exact rate of random codes without noise is computed for "
                "chip-synchronous users only");
        }
    }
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
    // Continuous delays: each configuration's interferer by its
    // characteristic function (randomHopSpectrum), all of them its power.
    std::unique_ptr<LocalSlopes> slopes;
    double squared = 0.0;
    if (continuous) {
        slopes = std::make_unique<LocalSlopes>(link.response);
        squared = link.response.squaredIntegral();
    }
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
            if (continuous) {
                std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
                std::vector<Atom> own[2];
                double ownHull = 0.0, quietest = std::numeric_limits<double>::max(), loudest = 0.0;
                for (int bit = 0; bit < 2; ++bit) {
                    own[bit] =
                        randomHopLaw(link, templates, {0.0}, hops, bit, finest, most, nullptr);
                    for (const Atom& atom : own[bit]) {
                        ownHull = std::max({ownHull, std::abs(atom.low), std::abs(atom.high)});
                    }
                }
                for (const double sigma : sigmas) {
                    quietest = std::min(quietest, sigma);
                    loudest = std::max(loudest, sigma);
                }
                const auto grid = [&](double one) {
                    const double hull = (ownHull + interferers * one) * (1.0 + 1e-12);
                    const double step = std::exp2(
                        std::floor(std::log2(2.0 * std::numbers::pi / (hull + 10.0 * loudest))));
                    std::size_t count = 0;
                    for (const double sigma : sigmas) {
                        double tailBound = 0.0;
                        count = std::max(count, termsFor(sigma, step, tailBound));
                    }
                    return std::pair<double, std::size_t>{step, count};
                };
                Spectrum spectrum;
                if (users > 1) {
                    Cutting cutting{};
                    cutting.slopes = slopes.get();
                    cutting.peak = derivatives.slope[0];
                    cutting.slope = derivatives.slope[1];
                    cutting.atEnds = slopes->atEnds();
                    const double guess = std::max(
                        1e-12, tail(ns * link.response.peak() /
                                    std::sqrt(quietest * quietest +
                                              interferers * ns * squared / link.frameTime)));
                    cutting.density = 1e-3 * tolerance * guess / interferers;
                    for (int m = 1; m <= order; ++m) {
                        cutting.costOf[m] = std::numbers::sqrt2 * std::pow(2.0, 0.5 * m - 1.0) *
                                            std::tgamma(0.5 * m) /
                                            (std::numbers::pi * std::pow(quietest, m));
                    }
                    std::vector<std::complex<double>> phi;
                    std::vector<double> error;
                    double one = 0.0;
                    randomHopSpectrum(link, templates, cutting, grid, phi, error, one,
                                      spectrum.step, control.stop);
                    spectrum.hull = (ownHull + interferers * one) * (1.0 + 1e-12);
                    // The interferers' function, phi^(users - 1): each factor's
                    // error carried by the others (within 1 + theirs of a
                    // function of size 1 at most), and the products' rounding.
                    spectrum.phi = phi;
                    spectrum.bound.resize(phi.size());
                    for (std::size_t j = 0; j < phi.size(); ++j) {
                        for (int k = 2; k < users; ++k) spectrum.phi[j] *= phi[j];
                        const double e = interferers * error[j];
                        spectrum.bound[j] = e * std::exp(e) + 4.0 * (interferers + 2.0) * eps *
                                                                  std::abs(spectrum.phi[j]);
                    }
                } else {
                    const auto [step, count] = grid(0.0);
                    spectrum.step = step;
                    spectrum.hull = ownHull * (1.0 + 1e-12);
                    spectrum.phi.assign(count, {1.0, 0.0});
                    spectrum.bound.assign(count, 0.0);
                }
                for (int bit = 0; bit < 2; ++bit) {
                    invert(spectrum, own[bit], bit, sigmas, taskLow, taskHigh);
                }
                for (std::size_t e = 0; e < points; ++e) {
                    lowOf[c * points + e] += taskLow[e] / (2.0 * configurations);
                    highOf[c * points + e] += taskHigh[e] / (2.0 * configurations);
                }
                const long long now = done.fetch_add(1) + 1;
                if (control.progress && worker == 0) {
                    control.progress(now, static_cast<long long>(tasks));
                }
                continue;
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
