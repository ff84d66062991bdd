#include "knowncodes.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "hopcode.h"

namespace hopsim::search::detail {

namespace {

// A code drawn from a construction: its hop values over its own period and
// the slots they take (0 ... range - 1).
struct Base {
    std::vector<int> hops;
    int range = 0;
    // The construction and prime: codes of one group under one time shift
    // and symmetry form the construction's own family.
    int group = 0;
};

// The codes of the classic constructions whose period lies near `period`:
// hyperbolic congruence codes of every prime p + 1, quadratic and linear
// congruence codes and Welch and Lempel-Golomb Costas arrays of every prime
// q, computed straight from their formulas.
// With `folded`, also the codes whose slots reach beyond `slots`.
std::vector<Base> knownBases(int period, int slots, bool folded = false) {
    std::vector<Base> bases;
    const int low = std::max(2, period - 4);
    const int high = period + 4;
    auto rangeOf = [](const std::vector<int>& hops) {
        return *std::max_element(hops.begin(), hops.end()) + 1;
    };
    int group = 0;
    auto add = [&](std::vector<int> hops) {
        const int range = rangeOf(hops);
        if (range <= slots || folded) bases.push_back(Base{std::move(hops), range, group});
    };
    for (int p = low; p <= high; ++p) {
        if (isPrime(p + 1LL)) {
            for (std::vector<int>& hops : hyperbolicFamilyHops(p)) add(std::move(hops));
            ++group;
        }
    }
    for (int q = low; q <= high + 2; ++q) {
        if (!isPrime(q)) continue;
        if (q - 1 >= low && q - 1 <= high) {
            for (std::vector<int>& hops : welchCostasFamilyHops(q)) add(std::move(hops));
            ++group;
        }
        if (q >= low && q <= high) {
            for (std::vector<int>& hops : congruenceFamilyHops(q, 2)) add(std::move(hops));
            ++group;
            for (std::vector<int>& hops : congruenceFamilyHops(q, 1)) add(std::move(hops));
            ++group;
        }
        if (q - 2 >= low && q - 2 <= high && q >= 5) {
            // Golomb: column i - 1 holds j - 1 where a^i + b^j = 1 (mod q),
            // for primitive roots a and b (Lempel's where a = b).
            const std::vector<int> roots = primitiveRoots(q);
            for (const int a : roots) {
                for (const int b : roots) {
                    std::vector<int> logOf(static_cast<std::size_t>(q), 0);
                    long long power = 1;
                    for (int j = 0; j < q - 1; ++j, power = power * b % q) {
                        logOf[static_cast<std::size_t>(power)] = j;
                    }
                    std::vector<int> hops(static_cast<std::size_t>(q - 2));
                    power = a;
                    for (int i = 1; i <= q - 2; ++i, power = power * a % q) {
                        hops[static_cast<std::size_t>(i - 1)] =
                            logOf[static_cast<std::size_t>((1 - power + q) % q)] - 1;
                    }
                    add(std::move(hops));
                }
                ++group;
            }
        }
    }
    // The nearest periods first, the constructions taken in turn (one with
    // many codes, as the Lempel-Golomb arrays, would fill the pool alone):
    // the pool keeps the first it can hold.
    std::map<int, int> taken;
    std::vector<std::pair<std::pair<int, int>, std::size_t>> order;
    for (std::size_t k = 0; k < bases.size(); ++k) {
        const int distance = std::abs(static_cast<int>(bases[k].hops.size()) - period);
        order.push_back({{distance, taken[bases[k].group]++}, k});
    }
    std::stable_sort(order.begin(), order.end());
    std::vector<Base> ordered;
    ordered.reserve(bases.size());
    for (const auto& [key, k] : order) ordered.push_back(std::move(bases[k]));
    return ordered;
}

// Torus windows.  The quadratic congruence codes a x^2 and the hyperbolic
// codes a / x of a prime q, read on the q x q torus (column x and slot y
// both modulo q, column 0 of a / x empty), hit each other at most twice under
// every cyclic shift of columns and slots at once (two codes meet where a
// quadratic in x vanishes), and a code meets a shift of itself at most twice
// too.  A window of `period` columns and `slots` slots cut anywhere from such
// a code keeps that bound against a window cut anywhere from another: every
// shift of two windows is one of the torus, and the pulses left are among
// its pulses.  Each code takes the window that loses the fewest pulses (the
// slots outside it), so the quadratic codes of the primes at or above a
// period give families of q - 1 codes at periods where the constructions
// themselves do not fit (26 codes of period 25 from q = 29).
constexpr int torusPrimesAbove = 8;
// Every window of every code is scanned, and a window that lost pulses is
// filled in every way: periods up to this one only, where that takes
// milliseconds (the scan grows as the cube of the period).
constexpr int mostTorusPeriod = 64;
constexpr long long mostTorusFills = 1024;
// A window that loses a few pulses is kept with its empty columns filled,
// as many fills as this of those within the auto bound, spread over them.
constexpr int mostTorusGaps = 2;
constexpr int torusFillsPerCode = 8;

// What the slot of column x on the torus of q is a multiple of: x^2 for the
// quadratic codes a x^2, the inverse of x for the hyperbolic codes a / x
// (-1 at x = 0, which holds no pulse); the same for every multiplier a.
std::vector<int> torusPowers(int q, bool quadratic) {
    std::vector<int> powers(static_cast<std::size_t>(q));
    for (int x = 0; x < q; ++x) {
        const long long xx = x;
        if (quadratic) {
            powers[x] = static_cast<int>(xx * xx % q);
            continue;
        }
        if (x == 0) {
            powers[x] = -1;
            continue;
        }
        long long inverse = 1;
        for (long long base = xx, e = q - 2; e > 0; e >>= 1, base = base * base % q) {
            if ((e & 1) != 0) inverse = inverse * base % q;
        }
        powers[x] = static_cast<int>(inverse);
    }
    return powers;
}

// Whether the pulses of a code whose empty columns (-1) are still to be
// filled keep the auto bound, with the caller's counts: where they do not,
// no fill does, for a pulse added only adds hits.
bool placedWithin(const std::vector<int>& code, int slots, int bound, std::vector<int>& counts) {
    const int np = static_cast<int>(code.size());
    int* const cells = counts.data() + slots - 1;
    bool within = true;
    for (int h = 1; h <= np - 1 && within; ++h) {
        for (int c = h; c < np; ++c) {
            if (code[c] >= 0 && code[c - h] >= 0 && ++cells[code[c] - code[c - h]] > bound) {
                within = false;
            }
        }
        for (int c = h; c < np; ++c) {
            if (code[c] >= 0 && code[c - h] >= 0) cells[code[c] - code[c - h]] = 0;
        }
    }
    return within;
}

// The torus windows of the constructions of every prime q from the period up
// to torusPrimesAbove more, one code per multiplier in each group (a prime's
// quadratic or hyperbolic codes), with the empty columns of a window that
// lost a few pulses filled.  Calls add(code, group) in a fixed order, and
// ends once add returns true.
template <class Add>
void torusWindows(const FamilyBounds& bounds, int mostGaps, Add&& add) {
    const int np = bounds.period;
    if (np > mostTorusPeriod) return;
    std::vector<int> code(static_cast<std::size_t>(np));
    std::vector<int> counts(static_cast<std::size_t>(2 * bounds.slots - 1), 0);
    long long group = 0;
    for (int q = std::max(2, np); q <= np + torusPrimesAbove; ++q) {
        if (!isPrime(q)) continue;
        const int rows = std::min(bounds.slots, q);
        for (const bool quadratic : {true, false}) {
            --group;  // below the constructions' own groups, which count up from 0
            // A slot of the torus holds at most two columns of a x^2 (x and
            // -x) and one of a / x: where even windows that kept that many
            // in each of their slots lose too many pulses, none is cut.
            if (np - (quadratic ? 2 : 1) * rows > mostGaps) continue;
            const std::vector<int> powers = torusPowers(q, quadratic);
            std::vector<int> torus(static_cast<std::size_t>(q));
            std::vector<int> held(static_cast<std::size_t>(q));
            std::vector<int> arcs(static_cast<std::size_t>(q));
            // The slots of multiplier a, a * powers[x] mod q, one multiplier
            // after the other by adding powers[x].
            std::fill(torus.begin(), torus.end(), 0);
            for (int a = 1; a < q; ++a) {
                for (int x = 0; x < q; ++x) {
                    if (powers[x] < 0) {
                        torus[x] = -1;
                        continue;
                    }
                    torus[x] += powers[x];
                    if (torus[x] >= q) torus[x] -= q;
                }
                // The first window (columns s ..., slots r ... r + rows - 1),
                // in the order of s then r, that loses the fewest pulses.  A
                // window keeps at most the pulses its slots hold over all q
                // columns (held, summed over the slots r ... as `arcs`): only
                // the slots that hold enough are slid along the columns,
                // the pulses kept counted as the window moves a column.
                std::fill(held.begin(), held.end(), 0);
                for (int x = 0; x < q; ++x) {
                    if (torus[x] >= 0) ++held[torus[x]];
                }
                arcs[0] = 0;
                for (int t = 0; t < rows; ++t) arcs[0] += held[t];
                for (int r = 1, entering = rows; r < q; ++r, ++entering) {
                    if (entering == q) entering = 0;
                    arcs[r] = arcs[r - 1] + held[entering] - held[r - 1];
                }
                int fewest = np + 1;
                int bestS = 0;
                int bestR = 0;
                for (int r = 0; r < q && (fewest > 0 || bestS > 0); ++r) {
                    if (np - arcs[r] > mostGaps) continue;
                    auto inside = [&](int y) {
                        const int above = y - r;
                        return y >= 0 && (above < 0 ? above + q : above) < rows;
                    };
                    int kept = 0;
                    for (int c = 0; c < np; ++c) kept += inside(torus[c]);
                    for (int s = 0; s < q; ++s) {
                        if (s > 0) {
                            const int leaving = s - 1;
                            const int coming = leaving + np < q ? leaving + np : leaving + np - q;
                            kept += inside(torus[coming]) - inside(torus[leaving]);
                        }
                        if (np - kept < fewest || (np - kept == fewest && s < bestS)) {
                            fewest = np - kept;
                            bestS = s;
                            bestR = r;
                        }
                    }
                }
                if (fewest > mostGaps) continue;
                for (int c = 0; c < np; ++c) {
                    const int y = torus[(bestS + c) % q];
                    const int v = y < 0 ? rows : (y - bestR + q) % q;
                    code[c] = v < rows ? v : -1;
                }
                std::vector<int> empty;
                for (int c = 0; c < np; ++c) {
                    if (code[c] < 0) empty.push_back(c);
                }
                if (empty.empty()) {
                    if (add(code, group)) return;
                    continue;
                }
                // Every fill of the empty columns, in order (the first empty
                // column's slot the fastest digit); those within the auto
                // bound, taken evenly.  The later columns are placed first,
                // and a placement whose pulses already break the bound is
                // not filled further.
                long long fillCount = 1;
                for (std::size_t k = 0; k < empty.size(); ++k) fillCount *= bounds.slots;
                if (fillCount > mostTorusFills) continue;
                std::vector<std::vector<int>> fills;
                auto fill = [&](auto& self, std::size_t left) -> void {
                    if (!placedWithin(code, bounds.slots, bounds.maxAuto, counts)) return;
                    if (left == 0) {
                        fills.push_back(code);
                        return;
                    }
                    const int c = empty[left - 1];
                    for (int v = 0; v < bounds.slots; ++v) {
                        code[c] = v;
                        self(self, left - 1);
                    }
                    code[c] = -1;
                };
                fill(fill, empty.size());
                const std::size_t taken = std::min<std::size_t>(fills.size(), torusFillsPerCode);
                for (std::size_t k = 0; k < taken; ++k) {
                    if (add(fills[k * fills.size() / taken], group)) return;
                }
            }
        }
    }
}

}  // namespace

KnownCodes knownCodes(const FamilyBounds& bounds, bool untilMet, Gathered gathered) {
    KnownCodes known;
    std::vector<std::vector<int>>& pool = known.codes;
    std::map<std::vector<int>, int> seen;
    // Each group's codes pairwise within the cross bound, greedily in the
    // order they come (as knownFamily takes a group's), while they are fewer
    // than count: a group that reaches count is the family asked for.
    // So are all the codes in the order they come, whatever their group.
    std::map<long long, std::vector<int>> members;
    std::vector<int> anyGroup;
    std::vector<int> cells(static_cast<std::size_t>(2 * bounds.slots - 1), 0);
    auto grows = [&](std::vector<int>& family, int v) {
        for (const int m : family) {
            if (m == v || !crossWithin(pool[m], pool[v], bounds.slots, bounds.maxCross, cells)) {
                return false;
            }
        }
        family.push_back(v);
        if (static_cast<int>(family.size()) < bounds.count) return false;
        for (const int m : family) known.met.push_back(pool[m]);
        return true;
    };
    auto join = [&](long long group, int v) {
        known.groups.emplace_back(group, v);
        return untilMet && grows(members[group], v);
    };
    // A code new to the pool joins its group, then the codes of any group.
    auto joinNew = [&](long long group) {
        const int v = static_cast<int>(pool.size()) - 1;
        return join(group, v) || (untilMet && grows(anyGroup, v));
    };
    // The torus windows first: they are few, and their groups are the largest.
    bool met = false;
    const bool all = gathered == Gathered::all;
    torusWindows(bounds, all ? mostTorusGaps : 0,
                 [&](const std::vector<int>& window, long long group) {
                     if (static_cast<int>(pool.size()) == mostKnownCodes) return false;
                     const auto at = seen.find(window);
                     if (at != seen.end()) {
                         met = at->second >= 0 && join(group, at->second);
                         return met;
                     }
                     if (!autoWithin(window, bounds.slots, bounds.maxAuto, cells)) {
                         seen.emplace(window, -1);
                         return false;
                     }
                     seen.emplace(window, static_cast<int>(pool.size()));
                     pool.push_back(window);
                     met = joinNew(group);
                     return met;
                 });
    if (met || !all) return known;
    std::vector<int> code(static_cast<std::size_t>(bounds.period));
    for (const Base& base : knownBases(bounds.period, bounds.slots, true)) {
        const int length = static_cast<int>(base.hops.size());
        for (int shift = 0; shift < length; ++shift) {
            for (int which = 0; which < 4; ++which) {
                for (int c = 0; c < bounds.period; ++c) {
                    const int column = (which & 1) != 0 ? bounds.period - 1 - c : c;
                    const int v = base.hops[static_cast<std::size_t>((shift + column) % length)];
                    code[static_cast<std::size_t>(c)] = (which & 2) != 0 ? base.range - 1 - v : v;
                }
                // A code of more slots whose window spans few enough moves
                // down into them; the others are left out.
                const auto [low, high] = std::minmax_element(code.begin(), code.end());
                if (*high - *low >= bounds.slots) continue;
                const int down = *low;
                if (base.range > bounds.slots) {
                    for (int& hop : code) hop -= down;
                }
                const long long group =
                    (static_cast<long long>(base.group) * 4096 + shift) * 4 + which;
                const auto at = seen.find(code);
                if (at != seen.end()) {
                    if (at->second >= 0 && join(group, at->second)) return known;
                    continue;
                }
                if (!autoWithin(code, bounds.slots, bounds.maxAuto, cells)) {
                    seen.emplace(code, -1);
                    continue;
                }
                seen.emplace(code, static_cast<int>(pool.size()));
                pool.push_back(code);
                if (joinNew(group)) return known;
                if (static_cast<int>(pool.size()) >= mostKnownCodes) return known;
            }
        }
    }
    return known;
}

std::vector<std::vector<std::vector<int>>> foldedFamilies(const FamilyBounds& bounds) {
    std::map<int, std::vector<std::vector<int>>> groups;
    for (const Base& base : knownBases(bounds.period, bounds.slots, true)) {
        // Trimmed to the period, or extended periodically.
        const std::size_t length = base.hops.size();
        std::vector<int> code(static_cast<std::size_t>(bounds.period));
        for (std::size_t c = 0; c < code.size(); ++c) {
            code[c] = base.hops[c % length] % bounds.slots;
        }
        std::vector<std::vector<int>>& family = groups[base.group];
        if (std::find(family.begin(), family.end(), code) == family.end()) {
            family.push_back(std::move(code));
        }
    }
    // The families of `count` codes (or all they hold) with the fewest hits
    // above the bounds per code first.
    std::vector<std::pair<double, std::vector<std::vector<int>>>> ranked;
    for (auto& [group, family] : groups) {
        if (static_cast<int>(family.size()) > bounds.count) family.resize(bounds.count);
        long long excess = 0;
        for (std::size_t i = 0; i < family.size(); ++i) {
            excess += excessHits(family[i], family[i], true, bounds.slots, bounds.maxAuto);
            for (std::size_t j = i + 1; j < family.size(); ++j) {
                excess += excessHits(family[i], family[j], false, bounds.slots, bounds.maxCross);
            }
        }
        ranked.emplace_back(static_cast<double>(excess) / static_cast<double>(family.size()),
                            std::move(family));
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<std::vector<int>>> families;
    for (auto& [excess, family] : ranked) families.push_back(std::move(family));
    return families;
}

std::vector<std::vector<int>> knownFamily(const KnownCodes& known,
                                          const std::vector<Bits>& compatible, int count,
                                          std::mt19937_64* random) {
    const std::vector<std::vector<int>>& pool = known.codes;
    const int n = static_cast<int>(pool.size());
    const std::size_t words = static_cast<std::size_t>(n + 63) / 64;
    Bits all(words, 0);
    for (int v = 0; v < n; ++v) all[v / 64] |= 1ull << (v % 64);
    std::map<long long, std::vector<int>> groups;
    for (const auto& [group, v] : known.groups) groups[group].push_back(v);
    std::vector<std::pair<int, std::vector<int>>> starts;
    for (const auto& [group, codes] : groups) {
        // A group's codes pairwise within the bounds, greedily in order.
        std::vector<int> members;
        for (const int k : codes) {
            bool meets = true;
            for (const int m : members) meets = meets && (compatible[m][k / 64] >> (k % 64) & 1);
            if (meets) members.push_back(k);
        }
        starts.emplace_back(static_cast<int>(members.size()), std::move(members));
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (starts.empty()) return {};
    std::size_t pickAt = 0;
    if (random != nullptr) {
        pickAt = (*random)() % std::min<std::size_t>(starts.size(), 8);
    }
    const std::vector<int>& members = starts[pickAt].second;
    std::vector<std::vector<int>> family;
    Bits eligible = all;
    for (const int m : members) {
        if (static_cast<int>(family.size()) == count) break;
        family.push_back(pool[static_cast<std::size_t>(m)]);
        for (std::size_t w = 0; w < words; ++w) eligible[w] &= compatible[m][w];
    }
    family = greedyFamily(pool, compatible, count, random, std::move(eligible), std::move(family));
    // The greedy pick over all codes from none may still hold more (codes of
    // several constructions that meet the bounds together).
    std::vector<std::vector<int>> mixed = greedyFamily(pool, compatible, count, random, all, {});
    return mixed.size() > family.size() ? mixed : family;
}

std::vector<std::vector<int>> greedyFamily(const std::vector<std::vector<int>>& pool,
                                           const std::vector<Bits>& compatible, int count,
                                           std::mt19937_64* random, Bits eligible,
                                           std::vector<std::vector<int>> family) {
    const int n = static_cast<int>(pool.size());
    const std::size_t words = static_cast<std::size_t>(n + 63) / 64;
    Bits meet(words);
    while (static_cast<int>(family.size()) < count) {
        int chosen = -1;
        int most = -1;
        int ties = 0;
        for (int v = 0; v < n; ++v) {
            if ((eligible[v / 64] >> (v % 64) & 1) == 0) continue;
            for (std::size_t w = 0; w < words; ++w) meet[w] = eligible[w] & compatible[v][w];
            const int degree = countOf(meet);
            if (degree > most) {
                most = degree;
                chosen = v;
                ties = 1;
            } else if (degree == most && random != nullptr &&
                       (*random)() % static_cast<std::uint64_t>(++ties) == 0) {
                chosen = v;
            }
        }
        if (chosen < 0) break;
        family.push_back(pool[static_cast<std::size_t>(chosen)]);
        for (std::size_t w = 0; w < words; ++w) eligible[w] &= compatible[chosen][w];
    }
    return family;
}

}  // namespace hopsim::search::detail
