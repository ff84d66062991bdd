#include "onecode.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "parallel.h"

namespace hopsim::search::detail {

namespace {

// The prefixes the threads share: columns are fixed until there are at
// least this many prefixes, at most splitColumns of them (many slots split
// on fewer columns, so that the prefixes stay few).
constexpr int splitColumns = 4;
constexpr std::size_t splitPrefixes = 2048;
// Nodes between two looks at the clock and the stop flag.
constexpr long long nodesPerLook = 1 << 14;

// The backtracking below one prefix: per column distance (lag) the count of
// each hop difference, so a pulse is placed in as many steps as the columns
// before it, and taken back as fast.
class Backtrack {
public:
    Backtrack(const FamilyBounds& bounds, const Watch& watch, Clock::time_point until,
              const std::atomic<long long>& lowestFound, long long index)
        : np(bounds.period), nh(bounds.slots), bound(bounds.maxAuto), vertical(2 * nh - 1),
          watch(watch), until(until), lowestFound(lowestFound), index(index),
          counts(static_cast<std::size_t>(np) * vertical, 0), hops(static_cast<std::size_t>(np)) {}

    // Whether the prefix itself is within the bound (it is then placed).
    bool placePrefix(const std::vector<int>& prefix) {
        for (int c = 0; c < static_cast<int>(prefix.size()); ++c) {
            if (place(c, prefix[c]) != c + 1) {
                deepest = c;
                return false;
            }
        }
        deepest = static_cast<int>(prefix.size());
        return true;
    }

    // Extends the prefix of `column` columns; true once a whole code is held.
    bool extend(int column) {
        deepest = std::max(deepest, column);
        if (column == np) return true;
        for (int v = 0; v < nh; ++v) {
            if (++nodes % nodesPerLook == 0 && interrupted()) return false;
            if (stopped) return false;
            const int placed = place(column, v);
            if (placed == column + 1 && extend(column + 1)) return true;
            unplace(column, v, placed);
            if (stopped) return false;
        }
        return false;
    }

    std::vector<int> code() const { return hops; }

    int deepest = 0;
    long long nodes = 0;
    // Out of time, stopped, or no longer needed (a code of an earlier prefix
    // was found).
    bool stopped = false;
    bool timedOut = false;

private:
    // Counts the pulse (column, v) with the columns before it; the lags
    // counted, which is column + 1 when none passed the bound.
    int place(int column, int v) {
        hops[static_cast<std::size_t>(column)] = v;
        for (int lag = 1; lag <= column; ++lag) {
            if (++counts[cell(lag, v - hops[static_cast<std::size_t>(column - lag)])] > bound) {
                return lag;
            }
        }
        return column + 1;
    }
    void unplace(int column, int v, int placed) {
        for (int lag = 1; lag <= std::min(placed, column); ++lag) {
            --counts[cell(lag, v - hops[static_cast<std::size_t>(column - lag)])];
        }
    }
    std::size_t cell(int lag, int difference) const {
        return static_cast<std::size_t>(lag) * vertical + difference + nh - 1;
    }
    bool interrupted() {
        const Clock::time_point now = watch.tick();  // a stop throws
        if (watch.halted(now) || now >= until) timedOut = stopped = true;
        if (lowestFound.load(std::memory_order_relaxed) < index) stopped = true;
        return stopped;
    }

    int np;
    int nh;
    int bound;
    int vertical;
    const Watch& watch;
    Clock::time_point until;
    const std::atomic<long long>& lowestFound;
    long long index;
    std::vector<int> counts;
    std::vector<int> hops;
};

// The prefixes of the first columns, in lexicographic order, the first hop
// in the lower half of the slots: the reflection of the slots maps every
// code onto one whose first hop is there.
std::vector<std::vector<int>> prefixesOf(const FamilyBounds& bounds) {
    const int columns = std::min(bounds.period, splitColumns);
    std::vector<std::vector<int>> prefixes{{}};
    for (int c = 0; c < columns && prefixes.size() < splitPrefixes; ++c) {
        std::vector<std::vector<int>> longer;
        for (const std::vector<int>& prefix : prefixes) {
            const int top = c == 0 ? (bounds.slots - 1) / 2 : bounds.slots - 1;
            for (int v = 0; v <= top; ++v) {
                longer.push_back(prefix);
                longer.back().push_back(v);
            }
        }
        prefixes = std::move(longer);
    }
    return prefixes;
}

}  // namespace

OneCode searchOneCode(const FamilyBounds& bounds, const Watch& watch, int threads,
                      Clock::time_point until) {
    const std::vector<std::vector<int>> prefixes = prefixesOf(bounds);
    const std::size_t n = prefixes.size();
    std::vector<long long> nodes(n, 0);
    std::vector<int> deepest(n, 0);
    std::vector<char> timedOut(n, 0);
    std::vector<std::vector<int>> found(n);
    // The lowest prefix whose subtree holds a code: the later ones end, the
    // earlier ones go on, so the code returned is the same on any threads.
    constexpr long long none = std::numeric_limits<long long>::max();
    std::atomic<long long> lowestFound{none};
    try {
        forEachOnThreads(n, threads, [&](std::size_t k, int) {
            const long long index = static_cast<long long>(k);
            if (lowestFound.load(std::memory_order_relaxed) < index) return;
            Backtrack backtrack(bounds, watch, until, lowestFound, index);
            if (!backtrack.placePrefix(prefixes[k])) {
                deepest[k] = backtrack.deepest;
                return;
            }
            const bool whole = backtrack.extend(static_cast<int>(prefixes[k].size()));
            nodes[k] = backtrack.nodes;
            deepest[k] = backtrack.deepest;
            timedOut[k] = backtrack.timedOut ? 1 : 0;
            if (whole) {
                found[k] = backtrack.code();
                long long posted = lowestFound.load(std::memory_order_relaxed);
                while (index < posted && !lowestFound.compare_exchange_weak(posted, index)) {
                }
            }
        });
    } catch (...) {
        watch.rethrowFailure();
        throw;
    }
    watch.tick();  // a stopped search throws here
    OneCode result;
    for (std::size_t k = 0; k < n; ++k) result.nodes += nodes[k];
    const long long lowest = lowestFound.load();
    if (lowest != none) {
        result.outcome = OneCode::Outcome::found;
        result.code = found[static_cast<std::size_t>(lowest)];
        return result;
    }
    if (std::any_of(timedOut.begin(), timedOut.end(), [](char t) { return t != 0; })) {
        result.outcome = OneCode::Outcome::timedOut;
        return result;
    }
    result.outcome = OneCode::Outcome::none;
    result.longest = *std::max_element(deepest.begin(), deepest.end());
    return result;
}

}  // namespace hopsim::search::detail
