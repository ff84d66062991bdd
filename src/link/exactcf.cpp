#include "exactcf.h"

#include "failure.h"
#include "link.h"
#include "parallel.h"

namespace hopsim::link::exact {

namespace {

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

}  // namespace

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
            stopWork(stoppedReason);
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

}  // namespace hopsim::link::exact
