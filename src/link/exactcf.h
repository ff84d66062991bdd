// The continuous delays of the AWGN link with noise by the characteristic
// function: an interferer's law binned by its moments, the cells of its
// delay (and the tables of the cells of pairs that recur), its function on
// a grid of frequencies with a proved error, their product and its
// inversion by Gil-Pelaez's formula into the bounds of the error
// probability.  Internal to the link module (exactber.cpp, exactrandom.cpp).
#ifndef HOPSIM_EXACTCF_H
#define HOPSIM_EXACTCF_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <map>
#include <numbers>
#include <vector>

#include "exactlaw.h"
#include "exactmeeting.h"
#include "linkmodel.h"

namespace hopsim::link::exact {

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
void bellInto(const double* x, double* bell);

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
                      const Cutting& cutting, PairTables& tables, const std::atomic<bool>* stop);

// The law's characteristic function at w_j = (j + 1/2) step, j < count:
// sum over bins of exp(i w c) sum_n (i w)^n M_n / n!, and its error bound.
// exp(i w_j c) by the rotation from j to j + 1, whose rounding grows by a
// few ulp a step.
void characteristic(const Binned& law, double step, std::size_t count,
                    std::vector<std::complex<double>>& phi, std::vector<double>& error);

// The terms of the inversion's sum for noise of deviation sigma: until the
// tail past them, (1/pi) sum of exp(-sigma^2 w_j^2 / 2) / (j + 1/2), is
// below 1e-22 (bounded by its first term and the integral beyond).
std::size_t termsFor(double sigma, double step, double& tailBound);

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
                    const std::vector<double>& sigmas);

// The bounds of a tested bit's error probability at every noisy point, its
// statistic the own output's law (atoms) plus the interferers' spectrum.
void invert(const Spectrum& spectrum, const std::vector<Atom>& own, int bit,
            const std::vector<double>& sigmas, std::vector<double>& low, std::vector<double>& high);

}  // namespace hopsim::link::exact

#endif
