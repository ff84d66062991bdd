/*
 * Carries probability laws as lists of weighted intervals and turns a finished law into lower and
 * upper bounds of a bit error rate. Convolution forms the interval sum of every pair of atoms and
 * hands the product to the merging, which widens its tolerance until the list fits the cap. What
 * merging with a Loss changes is not in the atoms but in that Loss, which callers must carry along
 * with the law. The small numeric helpers serve the derivative and quadrature bounds of the
 * header.
 */
#include "exactlaw.h"

#include <algorithm>
#include <sstream>

#include "link.h"

namespace hopsim::link::law {

void merge(std::vector<Atom>& atoms, double width, Loss* lost) {
    std::sort(atoms.begin(), atoms.end(), [](const Atom& a, const Atom& b) {
        return a.low < b.low || (a.low == b.low && a.high < b.high);
    });
    std::size_t kept = 0;
    std::size_t i = 0;
    while (i < atoms.size()) {
        std::size_t j = i + 1;
        double high = atoms[i].high;
        // high is the largest end so far, since sorting by low does not order the highs. The run's
        // first atom is taken untested, so one already wider than width stays as it is.
        while (j < atoms.size() && std::max(high, atoms[j].high) - atoms[i].low <= width) {
            high = std::max(high, atoms[j].high);
            ++j;
        }
        if (lost == nullptr || j == i + 1) {
            Atom run{atoms[i].low, high, 0.0};
            for (std::size_t k = i; k < j; ++k) run.p += atoms[k].p;
            // Writing in place is sound: a run of one or two leaves one atom and a longer one at
            // most two, so kept never passes j.
            atoms[kept++] = run;
            i = j;
            continue;
        }
        double p = 0.0, first = 0.0, half = 0.0;
        for (std::size_t k = i; k < j; ++k) {
            p += atoms[k].p;
            first += atoms[k].p * 0.5 * (atoms[k].low + atoms[k].high);
            // The moments see only midpoints; the widest member's half-width is put back around
            // each merged atom.
            half = std::max(half, 0.5 * (atoms[k].high - atoms[k].low));
        }
        const double mean = first / p;
        const double least = 0.5 * (atoms[i].low + atoms[i].high) - mean;
        double m2 = 0.0, m3 = 0.0, m4 = 0.0, most = least;
        for (std::size_t k = i; k < j; ++k) {
            const double d = 0.5 * (atoms[k].low + atoms[k].high) - mean;
            m2 += atoms[k].p * d * d;
            m3 += atoms[k].p * d * d * d;
            m4 += atoms[k].p * d * d * d * d;
            most = std::max(most, d);
        }
        // The moments' own rounding: a relative 1e-12 of p width^k.
        const double w2 = width * width;
        lost->second += 1e-12 * p * w2;
        lost->third += 1e-12 * p * w2 * width;
        bool two = j > i + 2 && m2 > 0.0;
        double below = 0.0, above = 0.0, pBelow = 0.0;
        if (two) {
            // The moments are not divided by p, so p cancels in m3 / m2 but not in m2 / p. Points
            // 0, 1, 2 with p 0.25, 0.5, 0.25 have mean 1, m2 = 0.5, m3 = 0: the roots are -+0.707
            // with pBelow = 0.5, and fourth grows by 0.5 + 0.25 = 0.75.
            const double t = 0.5 * m3 / m2;
            const double root = std::sqrt(t * t + m2 / p);
            below = t - root;
            above = t + root;
            pBelow = p * above / (above - below);
            // Rounding can only put a root past the run's hull where the run
            // is all but one point: then its mean.
            two = below >= least && above <= most && pBelow > 0.0 && pBelow < p;
        }
        const double slack = 4.0 * eps * (std::abs(mean) + width);
        if (!two) {
            lost->second += m2 * (1.0 + 1e-12);
            atoms[kept++] = {mean - half - slack, mean + half + slack, p};
        } else {
            const double pAbove = p - pBelow;
            lost->fourth += (m4 + pBelow * below * below * below * below +
                             pAbove * above * above * above * above) *
                            (1.0 + 1e-12);
            atoms[kept++] = {mean + below - half - slack, mean + below + half + slack, pBelow};
            atoms[kept++] = {mean + above - half - slack, mean + above + half + slack, pAbove};
        }
        i = j;
    }
    atoms.resize(kept);
}

void mergeWithin(std::vector<Atom>& atoms, double width, std::size_t most, Loss* lost) {
    merge(atoms, width, lost);
    while (atoms.size() > most) {
        const double span = atoms.back().high - atoms.front().low;
        // Doubling alone would never leave a width of 0, and span / most gets near the goal at
        // once: a span of 10 with most 100 gives at least 0.1. One pass may still not do, as a run
        // can leave two atoms; lost adds up over the passes.
        width = std::max(2.0 * width, span / static_cast<double>(most));
        merge(atoms, width, lost);
    }
}

std::vector<Atom> convolved(const std::vector<Atom>& a, const std::vector<Atom>& b, double width,
                            std::size_t most, Loss* lost) {
    std::vector<Atom> sum;
    sum.reserve(a.size() * b.size());
    // Independence lets the probabilities multiply. An empty law on either side gives an empty
    // sum.
    for (const Atom& x : a) {
        for (const Atom& y : b) {
            const double low = x.low + y.low;
            const double high = x.high + y.high;
            sum.push_back({low - eps * std::abs(low), high + eps * std::abs(high), x.p * y.p});
        }
    }
    mergeWithin(sum, width, most, lost);
    return sum;
}

// Gives 1 for n below 2, and is exact in a double through 22!.
double factorial(int n) {
    double f = 1.0;
    for (int k = 2; k <= n; ++k) f *= k;
    return f;
}

// Fills the table row by row from B[0][0] = 1, each entry summing over the size i of the block
// that holds one chosen element. Reads x[1] to x[k], never x[0]. For k = 3 it returns 0, x1's
// partner-free term x3, then 3 x1 x2, then x1^3.
std::vector<double> bellAt(int k, const double* x) {
    // B[n][m] for n <= k.
    std::vector<std::vector<double>> table(static_cast<std::size_t>(k + 1),
                                           std::vector<double>(static_cast<std::size_t>(k + 1)));
    table[0][0] = 1.0;
    for (int n = 1; n <= k; ++n) {
        for (int m = 1; m <= n; ++m) {
            double sum = 0.0, choose = 1.0;  // C(n - 1, i - 1)
            for (int i = 1; i <= n - m + 1; ++i) {
                sum += choose * x[i] *
                       table[static_cast<std::size_t>(n - i)][static_cast<std::size_t>(m - 1)];
                // Steps C(n - 1, i - 1) to C(n - 1, i); multiplying before dividing keeps the
                // division exact. For n = 3 it runs 1, 2, 1.
                choose = choose * (n - i) / i;
            }
            table[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)] = sum;
        }
    }
    return table[static_cast<std::size_t>(k)];
}

// The chance that a standard normal exceeds x. Using erfc keeps small tails accurate where 1 - erf
// would cancel.
double tail(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// Adds to low and high without clearing them, so the caller sets their start. The error
// probability is monotone in the statistic, so an atom's two ends bound it over the whole
// interval.
void errorBounds(const std::vector<Atom>& atoms, int testedBit, double sigma, double& low,
                 double& high) {
    for (const Atom& atom : atoms) {
        if (sigma > 0.0) {
            // A zero sent errs when y + noise < 0, a one when y + noise >= 0.
            if (testedBit == 0) {
                // tail falls as its argument grows, so for a zero the high end errs least; for a
                // one the ends swap roles.
                low += atom.p * tail(atom.high / sigma);
                high += atom.p * tail(atom.low / sigma);
            } else {
                low += atom.p * tail(-atom.low / sigma);
                high += atom.p * tail(-atom.high / sigma);
            }
            continue;
        }
        // No noise: a zero sum (within the tie band) decides a zero.
        const bool wrongAtLow = testedBit == 0 ? atom.low < -tieBand : atom.low >= -tieBand;
        const bool wrongAtHigh = testedBit == 0 ? atom.high < -tieBand : atom.high >= -tieBand;
        // An atom that straddles -tieBand is undecided: with p = 0.25 it adds nothing to low and
        // 0.25 to high, which widens the gap between the bounds.
        if (wrongAtLow && wrongAtHigh) low += atom.p;
        if (wrongAtLow || wrongAtHigh) high += atom.p;
    }
}

std::string shown(double x) {
    std::ostringstream text;
    // In the stream's default format precision counts significant digits: 0.012345 shows as 0.0123
    // and 1234.5 as 1.23e+03.
    text.precision(3);
    text << x;
    return text.str();
}

}  // namespace hopsim::link::law
