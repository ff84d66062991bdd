// Families of codes under bounds on their hits.
//
// Every column of a searched code holds one pulse.  Three ways end a search:
// a counting argument (the pulse pairs of one horizontal shift fall into at
// most 2 * slots - 1 cells, so some cell holds their share), an exhaustive
// search where every code can be listed (the codes that meet the auto bound,
// then a clique of `count` of them pairwise within the cross bound), and a
// randomised search otherwise: every thread grows a family one code at a
// time, looking for each next code by short backtracking runs against the
// codes it holds, and where none turns up moves one pulse at a time to the
// slot that adds the fewest hits above the bounds.  Whatever a search finds
// is counted again, cell by cell, before it is returned.
#include <omp.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "failure.h"
#include "hopcode.h"
#include "parallel.h"
#include "search.h"
#include "sizes.h"

namespace hopsim::search {

namespace {

using Clock = std::chrono::steady_clock;

// The space of codes listed whole: at most this many codes of the period and
// slots, and at most this many of them within the auto bound.
constexpr long long mostListedCodes = 1 << 20;
constexpr int mostCandidates = 4096;
// The codes of the constructions the local search may start from, nearest
// periods first: their pairs are compared before any chain starts.
constexpr int mostKnownCodes = 4096;
// Moves of every chain of the local search between two looks at the clock,
// the stop flag and the other chains.
constexpr int movesPerRound = 4096;
// Attempts and nodes of each of the backtracking that looks for the next code
// of a chain before it takes a random one.
constexpr long long nodesPerFill = 1 << 17;
constexpr int fillAttempts = 32;
// Times a chain puts a fresh last code in place before it takes a random next
// code.
constexpr int lastCodeRetries = 64;

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// Watches the clock, the stop flag and the progress of one search, for every
// thread of it.  A limit beyond what the steady clock can still reach (an
// infinite one among them) is no limit.  Progress is reported at most every
// progressEvery, one call at a time; what it throws halts every thread at its
// next look and reaches the caller.
class Watch {
public:
    explicit Watch(const FamilyOptions& options) : control(options.control), start(Clock::now()) {
        const double reachable =
            std::chrono::duration<double>(Clock::time_point::max() - start).count() / 2;
        unlimited = !(options.timeLimit < reachable);
        if (unlimited) {
            deadlineAt = Clock::time_point::max();
        } else {
            deadlineAt = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(options.timeLimit));
            limitMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadlineAt - start).count();
        }
        nextReport.store(start.time_since_epoch().count(), std::memory_order_relaxed);
    }

    long long elapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
    double elapsedSeconds() const {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Throws Stopped when asked to stop, or what progress threw; true once
    // the time is up.
    bool over() const {
        const Clock::time_point now = tick();
        return now >= deadlineAt;
    }
    // Whether a thread should end its part: stopped, halted by another
    // thread's failure, or out of time.  Never throws.
    bool halted(Clock::time_point now) const {
        return failed.load(std::memory_order_relaxed) ||
               (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) ||
               now >= deadlineAt;
    }
    // Looks at the stop flag and reports progress when it is due; the time
    // now.  Cheap enough to call every few thousand cell updates.
    Clock::time_point tick() const {
        if (failed.load(std::memory_order_relaxed)) throw Stopped{};
        if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) {
            throw Stopped{};
        }
        const Clock::time_point now = Clock::now();
        if (!control.progress ||
            now.time_since_epoch().count() < nextReport.load(std::memory_order_relaxed)) {
            return now;
        }
        const std::unique_lock<std::mutex> hold(progressLock, std::try_to_lock);
        if (!hold.owns_lock()) return now;
        nextReport.store((now + progressEvery).time_since_epoch().count(),
                         std::memory_order_relaxed);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
        try {
            control.progress(unlimited ? ms : std::min(ms, limitMs), unlimited ? 0 : limitMs);
        } catch (...) {
            failure = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
            throw;
        }
        return now;
    }

    // What progress threw, where it threw: the other threads' Stopped may
    // reach the parallel loop first.
    void rethrowFailure() const {
        if (failed.load()) {
            const std::lock_guard<std::mutex> hold(progressLock);
            if (failure) std::rethrow_exception(failure);
        }
    }

    const SearchControl& control;

private:
    static constexpr std::chrono::milliseconds progressEvery{100};
    Clock::time_point start;
    Clock::time_point deadlineAt;
    bool unlimited = false;
    long long limitMs = 0;
    mutable std::mutex progressLock;
    mutable std::atomic<Clock::rep> nextReport{0};
    mutable std::atomic<bool> failed{false};
    mutable std::exception_ptr failure;
};

// The hop cells of a pair, (2 * period - 1) horizontal by (2 * slots - 1)
// vertical shifts.
struct Grid {
    int np;
    int nh;
    int vertical() const { return 2 * nh - 1; }
    int cells() const { return (2 * np - 1) * vertical(); }
    int at(int h, int v) const { return (h + np - 1) * vertical() + v + nh - 1; }
};

// ------------------------------------------------------------ exhaustive

// Lists the codes whose off-peak auto hits stay within maxAuto, in
// lexicographic order; stops (returning false) beyond mostCandidates.
class CodeLister {
public:
    CodeLister(const FamilyBounds& bounds, const Watch& watch)
        : bounds(bounds), watch(watch), grid{bounds.period, bounds.slots},
          cells(static_cast<std::size_t>(grid.cells()), 0),
          hops(static_cast<std::size_t>(bounds.period), 0) {}

    bool list(int column) {
        if (column == bounds.period) {
            codes.push_back(hops);
            return static_cast<int>(codes.size()) <= mostCandidates;
        }
        for (int v = 0; v < bounds.slots; ++v) {
            if (++nodes % 4096 == 0 && watch.over()) timedOut = true;
            if (timedOut) return false;
            bool within = true;
            int c = 0;
            for (; c < column; ++c) {
                if (++cells[grid.at(column - c, v - hops[c])] > bounds.maxAuto) within = false;
            }
            hops[column] = v;
            const bool more = !within || list(column + 1);
            for (c = 0; c < column; ++c) --cells[grid.at(column - c, v - hops[c])];
            if (!more) return false;
        }
        return true;
    }

    std::vector<std::vector<int>> codes;
    long long nodes = 0;
    bool timedOut = false;

private:
    const FamilyBounds& bounds;
    const Watch& watch;
    Grid grid;
    std::vector<int> cells;
    std::vector<int> hops;
};

// The largest hits of two codes over every shift, cell by cell (off the zero
// shift when they are one code).
int largestHits(const std::vector<int>& a, const std::vector<int>& b, bool same, int slots) {
    const int np = static_cast<int>(a.size());
    const int vertical = 2 * slots - 1;
    std::vector<int> counts(static_cast<std::size_t>(vertical), 0);
    int largest = 0;
    for (int h = 1 - np; h <= np - 1; ++h) {
        if (same && h == 0) continue;
        const int first = std::max(0, h);
        const int last = std::min(np - 1, h + np - 1);
        for (int c = first; c <= last; ++c) {
            largest = std::max(largest, ++counts[a[c] - b[c - h] + slots - 1]);
        }
        for (int c = first; c <= last; ++c) counts[a[c] - b[c - h] + slots - 1] = 0;
    }
    return largest;
}

// The hits of two codes above a bound, summed over every cell (off the zero
// shift when they are one code).
long long excessHits(const std::vector<int>& a, const std::vector<int>& b, bool same, int slots,
                     int bound) {
    const int np = static_cast<int>(a.size());
    std::vector<int> counts(static_cast<std::size_t>(2 * slots - 1), 0);
    long long excess = 0;
    for (int h = 1 - np; h <= np - 1; ++h) {
        if (same && h == 0) continue;
        const int first = std::max(0, h);
        const int last = std::min(np - 1, h + np - 1);
        for (int c = first; c <= last; ++c) {
            if (++counts[a[c] - b[c - h] + slots - 1] > bound) ++excess;
        }
        for (int c = first; c <= last; ++c) counts[a[c] - b[c - h] + slots - 1] = 0;
    }
    return same ? excess / 2 : excess;
}

// Whether two codes' cross hits stay within the bound at every shift.
bool crossWithin(const std::vector<int>& a, const std::vector<int>& b, int slots, int bound) {
    const int np = static_cast<int>(a.size());
    std::vector<int> counts(static_cast<std::size_t>(2 * slots - 1), 0);
    for (int h = 1 - np; h <= np - 1; ++h) {
        const int first = std::max(0, h);
        const int last = std::min(np - 1, h + np - 1);
        bool within = true;
        for (int c = first; c <= last; ++c) {
            if (++counts[a[c] - b[c - h] + slots - 1] > bound) within = false;
        }
        for (int c = first; c <= last; ++c) counts[a[c] - b[c - h] + slots - 1] = 0;
        if (!within) return false;
    }
    return true;
}

using Bits = std::vector<std::uint64_t>;

// Which pairs of codes keep their cross hits within the bound: a row of bits
// per code.  A row per call, the threads taking rows as they finish; a
// stopped search leaves the rest out, and the caller's next look at the
// clock throws.
std::vector<Bits> compatibility(const std::vector<std::vector<int>>& codes,
                                const FamilyBounds& bounds, const Watch& watch, int threads) {
    const int n = static_cast<int>(codes.size());
    const std::size_t words = static_cast<std::size_t>(n + 63) / 64;
    std::vector<Bits> compatible(static_cast<std::size_t>(n), Bits(words, 0));
    try {
        forEachOnThreads(static_cast<std::size_t>(n), threads, [&](std::size_t a, int) {
            if (watch.halted(watch.tick())) return;
            for (int b = 0; b < n; ++b) {
                if (b != static_cast<int>(a) &&
                    crossWithin(codes[a], codes[b], bounds.slots, bounds.maxCross)) {
                    compatible[a][b / 64] |= 1ull << (b % 64);
                }
            }
        });
    } catch (...) {
        watch.rethrowFailure();
        throw;
    }
    return compatible;
}

int countOf(const Bits& bits) {
    int total = 0;
    for (const std::uint64_t word : bits) total += std::popcount(word);
    return total;
}

// Finds `count` candidates pairwise compatible, the lexicographically first
// such choice.
class CliqueSearch {
public:
    CliqueSearch(const std::vector<Bits>& compatible, int count, const Watch& watch)
        : compatible(compatible), count(count), watch(watch) {}

    bool extend(Bits candidates) {
        if (static_cast<int>(chosen.size()) == count) return true;
        int left = countOf(candidates);
        for (std::size_t w = 0; w < candidates.size(); ++w) {
            while (candidates[w] != 0) {
                if (left + static_cast<int>(chosen.size()) < count) return false;
                if (++nodes % 1024 == 0 && watch.over()) timedOut = true;
                if (timedOut) return false;
                const int v = static_cast<int>(w * 64) + std::countr_zero(candidates[w]);
                candidates[w] &= candidates[w] - 1;
                --left;
                Bits next(candidates.size());
                for (std::size_t k = 0; k < next.size(); ++k) {
                    next[k] = candidates[k] & compatible[v][k];
                }
                chosen.push_back(v);
                if (chosen.size() > largest.size()) largest = chosen;
                if (extend(std::move(next))) return true;
                chosen.pop_back();
                if (timedOut) return false;
            }
        }
        return false;
    }

    std::vector<int> chosen;
    // The largest family met on the way, for a search out of time.
    std::vector<int> largest;
    long long nodes = 0;
    bool timedOut = false;

private:
    const std::vector<Bits>& compatible;
    int count;
    const Watch& watch;
};

// The exhaustive search; false when the space is too large for it.
bool searchExhaustively(const FamilyBounds& bounds, const Watch& watch, int threads,
                        FamilyResult& result) {
    long long space = 1;
    for (int c = 0; c < bounds.period; ++c) {
        space *= bounds.slots;
        if (space > mostListedCodes) return false;
    }
    CodeLister lister(bounds, watch);
    const bool listed = lister.list(0);
    result.steps += lister.nodes;
    if (lister.timedOut) {
        result.outcome = FamilyResult::Outcome::timedOut;
        result.reason = "the time limit passed while the codes were listed";
        result.exhaustive = true;
        return true;
    }
    if (!listed) return false;
    const std::vector<std::vector<int>>& codes = lister.codes;
    const int n = static_cast<int>(codes.size());
    result.exhaustive = true;
    if (n < bounds.count) {
        result.outcome = FamilyResult::Outcome::impossible;
        result.reason = "only " + std::to_string(n) + " codes of period " +
                        std::to_string(bounds.period) + " and " + std::to_string(bounds.slots) +
                        " slots keep their auto hits within " + std::to_string(bounds.maxAuto);
        return true;
    }
    const std::size_t words = static_cast<std::size_t>(n + 63) / 64;
    const std::vector<Bits> compatible = compatibility(codes, bounds, watch, threads);
    if (watch.over()) {
        result.outcome = FamilyResult::Outcome::timedOut;
        result.reason = "the time limit passed while the codes were compared";
        return true;
    }
    // Reversing the columns or the slots of every code keeps every hit
    // count, so each family has an image whose code of least orbit (the
    // least code among the four images of its codes) is that orbit's least
    // code: the search takes such a code first, then codes of orbits no
    // less, each family once up to the symmetries instead of up to four
    // times.
    std::vector<int> orbit(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) {
        int least = v;
        for (int which = 1; which < 4; ++which) {
            std::vector<int> image(codes[v]);
            if ((which & 1) != 0) std::reverse(image.begin(), image.end());
            if ((which & 2) != 0) {
                for (int& hop : image) hop = bounds.slots - 1 - hop;
            }
            // The images meet the auto bound too, so they are listed.
            const auto at = std::lower_bound(codes.begin(), codes.end(), image);
            least = std::min(least, static_cast<int>(at - codes.begin()));
        }
        orbit[v] = least;
    }
    CliqueSearch clique(compatible, bounds.count, watch);
    bool found = false;
    for (int first = 0; first < n && !found && !clique.timedOut; ++first) {
        if (orbit[first] != first) continue;
        Bits candidates(words, 0);
        for (int b = first + 1; b < n; ++b) {
            if (orbit[b] >= first && (compatible[first][b / 64] >> (b % 64) & 1) != 0) {
                candidates[b / 64] |= 1ull << (b % 64);
            }
        }
        clique.chosen = {first};
        if (clique.largest.empty()) clique.largest = clique.chosen;
        found = clique.extend(std::move(candidates));
    }
    result.steps += clique.nodes;
    if (found) {
        result.outcome = FamilyResult::Outcome::found;
        for (const int v : clique.chosen) result.codes.push_back(codes[v]);
    } else if (clique.timedOut) {
        result.outcome = FamilyResult::Outcome::timedOut;
        result.reason = "the time limit passed during the exhaustive search";
        for (const int v : clique.largest) result.codes.push_back(codes[v]);
    } else {
        result.outcome = FamilyResult::Outcome::impossible;
        result.reason = "no " + std::to_string(bounds.count) + " of the " + std::to_string(n) +
                        " codes within the auto bound keep every pair's cross hits within " +
                        std::to_string(bounds.maxCross) + " (exhaustive search)";
    }
    return true;
}

// ------------------------------------------------------------ known codes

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
            for (int a = 1; a <= p; ++a) add(hyperbolicHops(p, a));
            ++group;
        }
    }
    for (int q = low; q <= high + 2; ++q) {
        if (!isPrime(q)) continue;
        if (q - 1 >= low && q - 1 <= high) {
            for (const int g : primitiveRoots(q)) add(welchCostasHops(q, g));
            ++group;
        }
        if (q >= low && q <= high) {
            for (int a = 1; a < q; ++a) add(congruenceHops(q, a, 2));
            ++group;
            for (int a = 1; a < q; ++a) add(congruenceHops(q, a, 1));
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

// The codes of the constructions fitted to the period and slots, each within
// the auto bound, distinct, at most mostCandidates: every time shift (a
// window of `period` columns read cyclically, which trims a longer code and
// extends a shorter one periodically) under the four symmetries that reverse
// the columns or the slots.
struct KnownCodes {
    std::vector<std::vector<int>> codes;
    // (construction, time shift and symmetry in one number; code): a code
    // that several give (a reversed hyperbolic code is another one) belongs
    // to each.
    std::vector<std::pair<long long, int>> groups;
};

KnownCodes knownCodes(const FamilyBounds& bounds) {
    KnownCodes known;
    std::vector<std::vector<int>>& pool = known.codes;
    std::map<std::vector<int>, int> seen;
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
                    if (at->second >= 0) known.groups.emplace_back(group, at->second);
                    continue;
                }
                if (largestHits(code, code, true, bounds.slots) > bounds.maxAuto) {
                    seen.emplace(code, -1);
                    continue;
                }
                seen.emplace(code, static_cast<int>(pool.size()));
                known.groups.emplace_back(group, static_cast<int>(pool.size()));
                pool.push_back(code);
                if (static_cast<int>(pool.size()) == mostKnownCodes) return known;
            }
        }
    }
    return known;
}

// The constructions' own families, each code trimmed to `period` columns or
// extended periodically to them, its slots taken modulo `slots`, the fewest
// hits above the bounds per code first: families that may break the bounds
// in a few cells, which the local search then repairs (a family of period 25
// from the hyperbolic codes of 23, whose first three columns repeat).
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

// A family of the pool's codes pairwise within the cross bound, at most
// count of them: greedily the code compatible with most of those still
// eligible, ties drawn by `random` (none: the first).
std::vector<std::vector<int>> greedyFamily(const std::vector<std::vector<int>>& pool,
                                           const std::vector<Bits>& compatible, int count,
                                           std::mt19937_64* random, Bits eligible,
                                           std::vector<std::vector<int>> family);

// The greedy family grown from the largest family that one construction
// under one time shift and symmetry gives within the bounds (the
// constructions' own families, which a greedy pick over all codes misses):
// chain 0 takes the largest group, the others a group their draws pick
// among the largest few.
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

// ------------------------------------------------------------ local search

// One chain of the local search: a family of random codes whose hits above
// the bounds (its cost) shrink one moved pulse at a time.  The family grows
// one code at a time: a new code joins once the codes before it meet the
// bounds.
class Chain {
public:
    // The chain starts from `start` (codes that meet the bounds together, at
    // most count of them) and random codes after them.
    // The chain starts from `start` (codes that meet the bounds together),
    // then takes the `prepared` codes in turn, each repaired by the moves
    // before the next comes in, then codes it backtracks for.
    Chain(const FamilyBounds& bounds, std::uint64_t seed, const Watch& watch,
          const std::vector<std::vector<int>>& start,
          const std::vector<std::vector<int>>& prepared = {})
        : b(bounds), grid{bounds.period, bounds.slots}, random(seed), watch(watch),
          fillOrders(static_cast<std::size_t>(bounds.period) * bounds.slots),
          cells(static_cast<std::size_t>(bounds.count) * bounds.count * grid.cells(), 0),
          added(static_cast<std::size_t>(bounds.slots), 0),
          pairCosts(static_cast<std::size_t>(bounds.count) * bounds.count, 0),
          barredUntil(static_cast<std::size_t>(bounds.count) * bounds.period * bounds.slots, 0),
          hops(static_cast<std::size_t>(bounds.count),
               std::vector<int>(static_cast<std::size_t>(bounds.period), 0)) {
        std::vector<int> slots(static_cast<std::size_t>(bounds.slots));
        for (int v = 0; v < bounds.slots; ++v) slots[v] = v;
        for (auto& code : hops) {
            // Distinct slots where there are enough: a permutation starts
            // with few auto hits.
            std::shuffle(slots.begin(), slots.end(), random);
            for (int c = 0; c < bounds.period; ++c) {
                code[c] = bounds.slots >= bounds.period ? slots[c] : pick(bounds.slots);
            }
        }
        for (const std::vector<int>& code : start) {
            if (active == b.count) break;
            hops[static_cast<std::size_t>(active)] = code;
            count(active++);
        }
        preparedEnd = active;
        for (const std::vector<int>& code : prepared) {
            if (preparedEnd == b.count) break;
            if (std::find(hops.begin(), hops.begin() + preparedEnd, code) !=
                hops.begin() + preparedEnd) {
                continue;
            }
            hops[static_cast<std::size_t>(preparedEnd++)] = code;
        }
        keepBest();
        if (cost == 0 && active < b.count) activate();
    }

    // Whether the whole family meets the bounds.
    bool done() const { return cost == 0 && active == b.count && distinct(); }
    // The largest family of distinct codes within the bounds the chain held.
    const std::vector<std::vector<int>>& best() const { return bestCodes; }
    bool isHalted() const { return halted; }

    // Runs up to `moves` moves; the number made.  A move takes a pulse that
    // sits in a cell above its bound (of a pair drawn by its hits above the
    // bounds) to the slot that adds the fewest such hits.  A slot a pulse
    // just left is barred for a few moves, and now and then the slot is
    // drawn at random: both keep the chain from circling in a valley.
    long long run(int moves) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int m = 0; m < moves; ++m, ++moveCount) {
            if (halted || ((m & 255) == 0 && interrupted())) return m;
            if (cost == 0) {
                keepBest();
                if (active == b.count) {
                    if (distinct()) return m;
                    // Codes may repeat only where the cross bound lets any
                    // two codes meet, so a pulse moved elsewhere costs
                    // nothing: the repeated code takes a fresh slot.
                    separate();
                    continue;
                }
                activate();
                continue;
            }
            int i = 0;
            int j = 0;
            drawPair(i, j);
            if (i != j && pick(2) == 1) std::swap(i, j);
            const int c = conflictColumn(i, j);
            const int old = hops[i][c];
            const int gain = remove(i, c);
            addedCosts(i, c);
            int chosen = old;
            if (unit(random) < 0.01) {
                chosen = pick(b.slots);
            } else {
                int best = -1;
                int ties = 0;
                for (int v = 0; v < b.slots; ++v) {
                    const bool barred =
                        barredUntil[(static_cast<std::size_t>(i) * b.period + c) * b.slots + v] >
                        moveCount;
                    if (barred || v == old) continue;
                    if (best < 0 || added[v] < best) {
                        best = added[v];
                        chosen = v;
                        ties = 1;
                    } else if (added[v] == best && pick(++ties) == 0) {
                        chosen = v;
                    }
                }
            }
            barredUntil[(static_cast<std::size_t>(i) * b.period + c) * b.slots + old] =
                moveCount + 4 + pick(8);
            cost += add(i, c, chosen) - gain;
        }
        return moves;
    }

private:
    const FamilyBounds& b;
    Grid grid;
    std::mt19937_64 random;
    const Watch& watch;
    std::vector<std::vector<int>> bestCodes;
    // Set once the stop flag or the deadline ended a backtracking run: the
    // chain makes no further move in this round.
    bool halted = false;
    // The order of the slots the backtracking tries, per column.
    std::vector<int> fillOrders;
    std::vector<std::int16_t> cells;
    std::vector<int> added;
    // Hits above the bounds per pair (i <= j, at i * count + j).
    std::vector<long long> pairCosts;
    std::vector<long long> barredUntil;
    long long moveCount = 0;
    std::vector<int> columns;
    // The codes 0 ... active - 1 take part; a family that meets the bounds
    // takes the next code in.
    int active = 0;
    // Codes active ... preparedEnd - 1 were handed in, to be taken as they are.
    int preparedEnd = 0;

public:
    std::vector<std::vector<int>> hops;
    long long cost = 0;

private:
    // Takes the next code into the family: its pulse pairs with itself and
    // with the codes before it, once each: cross pairs (j < i) at (c - k,
    // hop_j[c] - hop_i[k]), auto pairs at the later column minus the earlier.
    void activate() {
        if (active < preparedEnd) {
            count(active++);
            return;
        }
        // A code that meets the bounds with the codes before it, or else with
        // a fresh last code in place of the one there: while the family meets
        // the bounds, taking a code out or in leaves it so.
        for (int retry = 0; retry <= lastCodeRetries; ++retry) {
            if (findCode(active)) break;
            if (retry == lastCodeRetries || active < 2 || cost != 0 || halted) break;
            const std::vector<int> kept = hops[active - 1];
            deactivate();
            if (!findCode(active)) hops[active] = kept;
            count(active++);
        }
        count(active++);
    }

    // Short backtracking runs from fresh random orders for code i: one long
    // run stays stuck below its first choices.
    bool findCode(int i) {
        for (int attempt = 0; attempt < fillAttempts && !halted; ++attempt) {
            long long budget = nodesPerFill;
            if (fill(i, 0, budget)) return true;
        }
        return false;
    }

    // Counts the pulse pairs of code i with itself and the codes before it.
    void count(int i) {
        for (int j = 0; j <= i; ++j) {
            std::int16_t* counts = pair(j, i);
            for (int c = 0; c < b.period; ++c) {
                for (int k = 0; k < (i == j ? c : b.period); ++k) {
                    ++counts[grid.at(c - k, hops[j][c] - hops[i][k])];
                }
            }
            long long& pairCost = pairCosts[static_cast<std::size_t>(j) * b.count + i];
            for (int cell = 0; cell < grid.cells(); ++cell) {
                pairCost += std::max(0, counts[cell] - bound(i, j));
            }
            cost += pairCost;
        }
    }

    // Takes the last code out of the family.
    void deactivate() {
        const int i = --active;
        for (int j = 0; j <= i; ++j) {
            std::fill(pair(j, i), pair(j, i) + grid.cells(), std::int16_t{0});
            long long& pairCost = pairCosts[static_cast<std::size_t>(j) * b.count + i];
            cost -= pairCost;
            pairCost = 0;
        }
    }

    // Backtracking over the columns c ... of code i, in a random order of
    // slots per column, for a code whose pulses keep every cell of its pairs
    // with itself and the codes before it within the bounds: true when code i
    // holds one, false (and code i unchanged from column c on) when there is
    // none or the budget of nodes runs out.  The cells are as they were
    // before when it returns.
    bool fill(int i, int c, long long& budget) {
        if (c == b.period) return true;
        int* const slots = fillOrders.data() + static_cast<std::size_t>(c) * b.slots;
        for (int v = 0; v < b.slots; ++v) slots[v] = v;
        std::shuffle(slots, slots + b.slots, random);
        const int kept = hops[i][c];
        for (int s = 0; s < b.slots; ++s) {
            const int v = slots[s];
            if (--budget < 0) break;
            // The backtracking may run long: it looks at the stop flag and
            // the clock as the moves do between rounds.
            if (budget % 4096 == 0 && interrupted()) {
                budget = -1;
                break;
            }
            std::int16_t* own = pair(i, i);
            bool within = true;
            for (int k = 0; k < c && within; ++k) {
                within = own[grid.at(c - k, v - hops[i][k])] < b.maxAuto;
            }
            for (int j = 0; j < i && within; ++j) {
                const std::int16_t* cross = pair(j, i);
                for (int k = 0; k < b.period && within; ++k) {
                    within = cross[grid.at(k - c, hops[j][k] - v)] < b.maxCross;
                }
            }
            if (!within) continue;
            hops[i][c] = v;
            placeInFill(i, c, 1);
            const bool found = fill(i, c + 1, budget);
            placeInFill(i, c, -1);
            if (found) return true;
        }
        hops[i][c] = kept;
        return false;
    }

    // Adds delta to the cells of the pulse of (i, c) with the columns before
    // it and with the codes before i.
    void placeInFill(int i, int c, int delta) {
        std::int16_t* own = pair(i, i);
        for (int k = 0; k < c; ++k) own[grid.at(c - k, hops[i][c] - hops[i][k])] += delta;
        for (int j = 0; j < i; ++j) {
            std::int16_t* cross = pair(j, i);
            for (int k = 0; k < b.period; ++k)
                cross[grid.at(k - c, hops[j][k] - hops[i][c])] += delta;
        }
    }

    bool interrupted() {
        halted = halted || watch.halted(watch.tick());
        return halted;
    }

    // Whether no code of the family repeats another.
    bool distinct() const {
        for (int i = 0; i < active; ++i) {
            for (int j = 0; j < i; ++j) {
                if (hops[i] == hops[j]) return false;
            }
        }
        return true;
    }

    // Moves one pulse of the first code that repeats an earlier one.
    void separate() {
        for (int i = 0; i < active; ++i) {
            for (int j = 0; j < i; ++j) {
                if (hops[i] != hops[j]) continue;
                const int c = pick(b.period);
                const int gain = remove(i, c);
                const int old = hops[i][c];
                int v = pick(b.slots);
                if (v == old) v = (v + 1) % b.slots;
                cost += add(i, c, v) - gain;
                return;
            }
        }
    }

    // Snapshots the codes held while they meet the bounds and outnumber the
    // best snapshot.
    void keepBest() {
        if (cost != 0 || active <= static_cast<int>(bestCodes.size()) || !distinct()) return;
        bestCodes.assign(hops.begin(), hops.begin() + active);
    }

    int pick(int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); }

    std::int16_t* pair(int i, int j) {
        return cells.data() + (static_cast<std::size_t>(i) * b.count + j) * grid.cells();
    }
    int bound(int i, int j) const { return i == j ? b.maxAuto : b.maxCross; }

    // A pair (i <= j) drawn with weight its hits above the bounds.
    void drawPair(int& i, int& j) {
        long long target = static_cast<long long>(random() % static_cast<std::uint64_t>(cost));
        for (i = 0; i < active; ++i) {
            for (j = i; j < active; ++j) {
                target -= pairCosts[static_cast<std::size_t>(i) * b.count + j];
                if (target < 0) return;
            }
        }
        i = j = 0;  // never reached while cost holds the sum of pairCosts
    }

    // A column of code i drawn among those whose pulse sits in a cell of the
    // pair (i, j) above its bound.
    int conflictColumn(int i, int j) {
        columns.clear();
        const int s = i < j ? 1 : -1;
        std::int16_t* counts = i <= j ? pair(i, j) : pair(j, i);
        const int limit = bound(i, j);
        for (int c = 0; c < b.period; ++c) {
            const int x = hops[i][c];
            bool over = false;
            for (int k = 0; k < b.period && !over; ++k) {
                if (i == j) {
                    if (k != c) {
                        over = counts[k < c ? grid.at(c - k, x - hops[i][k])
                                            : grid.at(k - c, hops[i][k] - x)] > limit;
                    }
                } else {
                    over = counts[grid.at(s * (c - k), s * (x - hops[j][k]))] > limit;
                }
            }
            if (over) columns.push_back(c);
        }
        return columns.empty() ? pick(b.period) : columns[pick(static_cast<int>(columns.size()))];
    }

    // Calls f(cell, bound, pair) for every cell that the pulse of code i in
    // column c with slot x takes part in.
    template <class F>
    void eachCell(int i, int c, int x, F&& f) {
        for (int j = 0; j < active; ++j) {
            if (j == i) {
                std::int16_t* own = pair(i, i);
                const std::size_t at = static_cast<std::size_t>(i) * b.count + i;
                for (int k = 0; k < c; ++k) {
                    f(own[grid.at(c - k, x - hops[i][k])], b.maxAuto, at);
                }
                for (int k = c + 1; k < b.period; ++k) {
                    f(own[grid.at(k - c, hops[i][k] - x)], b.maxAuto, at);
                }
                continue;
            }
            const int s = i < j ? 1 : -1;
            std::int16_t* cross = i < j ? pair(i, j) : pair(j, i);
            const std::size_t at =
                static_cast<std::size_t>(std::min(i, j)) * b.count + std::max(i, j);
            for (int k = 0; k < b.period; ++k) {
                f(cross[grid.at(s * (c - k), s * (x - hops[j][k]))], b.maxCross, at);
            }
        }
    }

    // Takes the pulse of (i, c) out of its cells: the hits above the bounds
    // that leave.
    int remove(int i, int c) {
        int gain = 0;
        eachCell(i, c, hops[i][c], [&](std::int16_t& cell, int limit, std::size_t at) {
            if (cell-- > limit) {
                ++gain;
                --pairCosts[at];
            }
        });
        return gain;
    }

    // Puts the pulse of (i, c) in slot x: the hits above the bounds that come.
    int add(int i, int c, int x) {
        hops[i][c] = x;
        int loss = 0;
        eachCell(i, c, x, [&](std::int16_t& cell, int limit, std::size_t at) {
            if (++cell > limit) {
                ++loss;
                ++pairCosts[at];
            }
        });
        return loss;
    }

    // added[x]: what add(i, c, x) would cost, for every slot x, with the
    // pulse taken out.
    void addedCosts(int i, int c) {
        std::fill(added.begin(), added.end(), 0);
        for (int j = 0; j < active; ++j) {
            if (j == i) continue;
            const int s = i < j ? 1 : -1;
            const std::int16_t* cross = i < j ? pair(i, j) : pair(j, i);
            for (int k = 0; k < b.period; ++k) {
                const int h = s * (c - k);
                for (int x = 0; x < b.slots; ++x) {
                    added[x] += cross[grid.at(h, s * (x - hops[j][k]))] >= b.maxCross;
                }
            }
        }
        // Two columns at the same distance on both sides may share an auto
        // cell, so those are counted by placing the pulse.
        for (int x = 0; x < b.slots; ++x) {
            std::int16_t* own = pair(i, i);
            int loss = 0;
            auto place = [&](int delta) {
                for (int k = 0; k < c; ++k) {
                    std::int16_t& cell = own[grid.at(c - k, x - hops[i][k])];
                    if (delta > 0 && cell >= b.maxAuto) ++loss;
                    cell = static_cast<std::int16_t>(cell + delta);
                }
                for (int k = c + 1; k < b.period; ++k) {
                    std::int16_t& cell = own[grid.at(k - c, hops[i][k] - x)];
                    if (delta > 0 && cell >= b.maxAuto) ++loss;
                    cell = static_cast<std::int16_t>(cell + delta);
                }
            };
            place(1);
            place(-1);
            added[x] += loss;
        }
    }
};

std::uint64_t chainSeed(std::uint64_t seed, int chain) {
    // splitmix64 of the seed and the chain: unrelated generators per chain.
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(chain + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The bytes one chain holds: its hit cells, its barred moves and the rest
// per code, column and slot.
std::uint64_t chainBytes(const FamilyBounds& bounds) {
    const std::uint64_t count = hopsim::countOf(bounds.count);
    const std::uint64_t cells = sizeProduct(hopsim::countOf(2LL * bounds.period - 1),
                                            hopsim::countOf(2LL * bounds.slots - 1));
    std::uint64_t bytes = sizeProduct(sizeProduct(count, count), sizeProduct(cells, 2));
    const std::uint64_t columns = sizeProduct(count, hopsim::countOf(bounds.period));
    bytes = sizeSum(bytes, sizeProduct(sizeProduct(columns, hopsim::countOf(bounds.slots)), 8));
    // Codes, best snapshot, pair costs and the orders of the backtracking.
    bytes = sizeSum(bytes, sizeProduct(columns, 2 * sizeof(int) + 2 * blockOverhead));
    bytes = sizeSum(bytes, sizeProduct(sizeProduct(count, count), 8));
    bytes = sizeSum(bytes, sizeProduct(sizeProduct(hopsim::countOf(bounds.period),
                                                   hopsim::countOf(bounds.slots)),
                                       sizeof(int)));
    return sizeSum(bytes, 8 * blockOverhead + sizeof(Chain));
}

// Every chain runs on a thread of its own in rounds of movesPerRound moves,
// never waiting for the others: a chain that meets the bounds at round r
// posts r * chains + its index, and every chain whose own figure for its
// next round is above the lowest posted one ends.  The lowest posted chain
// gives the family, so the same seed and chains give the same family
// whichever thread ran ahead, and no chain idles while a slower one ends its
// round.
void searchLocally(const FamilyBounds& bounds, const FamilyOptions& options, const Watch& watch,
                   int chainCount, const KnownCodes& pool, const std::vector<Bits>& compatible,
                   FamilyResult& result) {
    MemoryNeeds needs("a search for " + std::to_string(bounds.count) + " codes of period " +
                      std::to_string(bounds.period) + " and " + std::to_string(bounds.slots) +
                      " slots on " + std::to_string(chainCount) + " chains");
    needs.bytes(sizeProduct(chainBytes(bounds), hopsim::countOf(chainCount)),
                "the chains' hit cells");
    needs.require();
    std::vector<std::unique_ptr<Chain>> chains(static_cast<std::size_t>(chainCount));
    std::vector<long long> moves(static_cast<std::size_t>(chainCount), 0);
    constexpr long long none = std::numeric_limits<long long>::max();
    std::atomic<long long> first{none};
    const long long n = chainCount;
    const std::vector<std::vector<std::vector<int>>> folded = foldedFamilies(bounds);
    try {
        forEachOnThreads(chains.size(), chainCount, [&](std::size_t k, int) {
            // Chain 0 starts from the greedy family of known codes, the
            // others from greedy families whose ties their own seeds draw.
            // Chains 0, 3, ... start from the known family, chains 1, 4,
            // ... from its first code alone (a family of constructions'
            // codes may be a dead end that one of them seldom is), chains 2,
            // 5, ... from the known family and then a construction's family
            // trimmed or extended to the period and folded into the slots,
            // one code at a time, each repaired by the moves.
            std::mt19937_64 draws(chainSeed(~options.seed, static_cast<int>(k)));
            const std::vector<std::vector<int>> none;
            std::vector<std::vector<int>> start =
                knownFamily(pool, compatible, bounds.count, k < 3 ? nullptr : &draws);
            if (k % 3 == 1 && start.size() > 1) start.resize(1);
            const std::vector<std::vector<int>>& prepared =
                k % 3 == 2 && !folded.empty() ? folded[(k / 3) % folded.size()] : none;
            chains[k] = std::make_unique<Chain>(
                bounds, chainSeed(options.seed, static_cast<int>(k)), watch, start, prepared);
            Chain& chain = *chains[k];
            for (long long round = 0;; ++round) {
                const long long figure = round * n + static_cast<long long>(k);
                if (figure > first.load(std::memory_order_relaxed)) return;
                if (chain.done()) {
                    long long posted = first.load(std::memory_order_relaxed);
                    while (figure < posted && !first.compare_exchange_weak(posted, figure)) {
                    }
                    return;
                }
                if (chain.isHalted()) return;
                moves[k] += chain.run(movesPerRound);
            }
        });
    } catch (...) {
        watch.rethrowFailure();
        throw;
    }
    for (const long long m : moves) result.steps += m;
    watch.tick();  // a stopped search throws here
    if (first.load() != none) {
        result.outcome = FamilyResult::Outcome::found;
        result.codes = chains[static_cast<std::size_t>(first.load() % n)]->hops;
        return;
    }
    for (const auto& chain : chains) {
        if (chain->best().size() > result.codes.size()) result.codes = chain->best();
    }
    result.outcome = FamilyResult::Outcome::timedOut;
    result.reason = "no family of " + std::to_string(bounds.count) +
                    " codes found within the time limit (the largest within the bounds held " +
                    std::to_string(result.codes.size()) + ")";
}

void checkBounds(const FamilyBounds& bounds, const FamilyOptions& options) {
    const char* function = "searchFamily";
    check(bounds.period >= 1, "period >= 1", searchModule, function);
    check(bounds.slots >= 1, "slots >= 1", searchModule, function);
    check(bounds.count >= 1, "count >= 1", searchModule, function);
    check(bounds.maxCross >= 0, "max_cross >= 0", searchModule, function);
    check(bounds.maxAuto >= 0, "max_auto >= 0", searchModule, function);
    check(options.timeLimit >= 0.0, "time_limit >= 0", searchModule, function);
    // The cells of a chain: count^2 grids of (2 period - 1)(2 slots - 1) 16-bit counts.
    const double cells = static_cast<double>(bounds.count) * bounds.count *
                         (2.0 * bounds.period - 1) * (2.0 * bounds.slots - 1);
    if (bounds.period >= (1 << 14) || bounds.slots >= (1 << 14) || cells > (1 << 27)) {
        refuseUnaffordable("a family of " + std::to_string(bounds.count) + " codes of period " +
                           std::to_string(bounds.period) + " and " + std::to_string(bounds.slots) +
                           " slots is too large to search");
    }
}

}  // namespace

FamilyHits hitsOfFamily(const std::vector<std::vector<int>>& codes, int slots) {
    // Counted cell by cell, apart from the chains' incremental cells (and
    // without building codes, which would trace).
    FamilyHits hits;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        hits.maxAuto = std::max(hits.maxAuto, largestHits(codes[i], codes[i], true, slots));
        for (std::size_t j = i + 1; j < codes.size(); ++j) {
            hits.maxCross = std::max(hits.maxCross, largestHits(codes[i], codes[j], false, slots));
        }
    }
    return hits;
}

FamilyResult searchFamily(const FamilyBounds& bounds, const FamilyOptions& options) {
    checkBounds(bounds, options);
    FamilyResult result;
    const int np = bounds.period;
    const int vertical = 2 * bounds.slots - 1;
    if (bounds.count >= 2 && bounds.maxCross < ceilDiv(np, vertical)) {
        result.outcome = FamilyResult::Outcome::impossible;
        result.reason = "max_cross " + std::to_string(bounds.maxCross) +
                        " is below what any two codes of period " + std::to_string(np) + " and " +
                        std::to_string(bounds.slots) +
                        " slots meet: at the zero frame shift their " + std::to_string(np) +
                        " pulse pairs fall into at most " + std::to_string(vertical) +
                        " cells, so one holds at least " + std::to_string(ceilDiv(np, vertical));
        return result;
    }
    if (np >= 2 && bounds.maxAuto < ceilDiv(np - 1, vertical)) {
        result.outcome = FamilyResult::Outcome::impossible;
        result.reason = "max_auto " + std::to_string(bounds.maxAuto) +
                        " is below what any code of period " + std::to_string(np) + " and " +
                        std::to_string(bounds.slots) + " slots meets: its " +
                        std::to_string(np - 1) + " pulse pairs one frame apart fall into at most " +
                        std::to_string(vertical) + " cells, so one holds at least " +
                        std::to_string(ceilDiv(np - 1, vertical));
        return result;
    }
    const Watch watch(options);
    // The chains of the local search: one per thread asked for, else per
    // thread of the run.  The chains decide the family, the threads that run
    // them do not.
    // More chains than cores would only take turns (and each holds its
    // cells), so a larger number asked for is as many as the cores.
    const int asked = options.control.threads > 0 ? options.control.threads
                                                  : threadsOf(std::numeric_limits<int>::max(), 0);
    const int threads = threadsOf(static_cast<std::size_t>(std::min(asked, omp_get_num_procs())),
                                  std::min(asked, omp_get_num_procs()));
    if (!searchExhaustively(bounds, watch, threads, result)) {
        result = FamilyResult{};
        const KnownCodes pool = knownCodes(bounds);
        const std::vector<Bits> compatible = compatibility(pool.codes, bounds, watch, threads);
        std::vector<std::vector<int>> known = knownFamily(pool, compatible, bounds.count, nullptr);
        result.known = static_cast<int>(known.size());
        if (result.known == bounds.count) {
            watch.tick();
            result.outcome = FamilyResult::Outcome::found;
            result.codes = std::move(known);
        } else {
            searchLocally(bounds, options, watch, threads, pool, compatible, result);
        }
    }
    if (result.outcome == FamilyResult::Outcome::found) {
        const FamilyHits hits = hitsOfFamily(result.codes, bounds.slots);
        check(hits.maxAuto <= bounds.maxAuto && hits.maxCross <= bounds.maxCross &&
                  static_cast<int>(result.codes.size()) == bounds.count,
              "the family found meets its bounds", searchModule, "searchFamily");
    }
    return result;
}

}  // namespace hopsim::search
