// Every Costas array of an order.
//
// A permutation code has at most one auto hit off the zero shift exactly when
// no two pairs of its pulses share a distance vector (column distance, hop
// difference).  The backtracking fills the columns from the left and keeps,
// for every column distance d, the set of hop differences the columns placed
// so far already take at distance d: the hops a new column cannot take are
// then one shifted OR per distance, and a node costs a few word operations.
//
// The eight symmetries of the square map Costas arrays onto Costas arrays
// and move every edge pulse (the pulse in the first or last column, in the
// lowest or highest slot) onto the first column.  So only representatives are
// searched: arrays whose first column's pulse lies in the lower half and no
// further from its corner than any other edge pulse is from its nearer
// corner.  Every array has an image of that kind; the images of the
// representatives, sorted and without repetitions, are every array.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "failure.h"
#include "parallel.h"
#include "search.h"

namespace hopsim::search {

namespace {

// How many nodes pass between two looks at the stop flag.
constexpr long long nodesPerPoll = 1 << 14;

void checkOrder(int order, const char* function) {
    check(order >= 1 && order <= mostCostasOrder, "order >= 1 && order <= 32", searchModule,
          function);
}

// The backtracking state of one subtree.  It ends (the Failure of a stop) at the next look
// once the caller's flag or the search's own (a failure elsewhere) is set.
class Backtrack {
public:
    Backtrack(int order, const std::atomic<bool>* stop, const std::atomic<bool>* failed = nullptr)
        : n(order), stop(stop), failed(failed) {
        freeRows = (1ull << order) - 1;
    }

    // The rows column k may hold, for a representative whose first column
    // holds `first`: the lowest and highest slot lie in columns at least
    // `first` from either end, and the last column's pulse at least `first`
    // from either corner.
    std::uint64_t allowed(int k, int first) const {
        if (k == 0) return 1ull << first;
        std::uint64_t rows = freeRows;
        if (k < first || k > n - 1 - first) rows &= ~((1ull << 0) | (1ull << (n - 1)));
        if (k == n - 1) {
            std::uint64_t middle = 0;
            for (int v = first; v <= n - 1 - first; ++v) middle |= 1ull << v;
            rows &= middle;
        }
        return rows;
    }

    // The rows column k can take without repeating a distance vector.
    std::uint64_t candidates(int k) const {
        std::uint64_t forbidden = 0;
        for (int d = 1; d <= k; ++d) forbidden |= used[d] >> (n - 1 - hops[k - d]);
        return allowed(k, hops[0]) & ~forbidden;
    }

    void place(int k, int v) {
        for (int d = 1; d <= k; ++d) used[d] |= 1ull << (v - hops[k - d] + n - 1);
        hops[k] = v;
        freeRows &= ~(1ull << v);
        if (++nodes % nodesPerPoll == 0 && (raised(stop) || raised(failed)))
            stopWork(stoppedReason);
    }

    void remove(int k) {
        const int v = hops[k];
        for (int d = 1; d <= k; ++d) used[d] &= ~(1ull << (v - hops[k - d] + n - 1));
        freeRows |= 1ull << v;
    }

    // Calls found() for every way to fill columns k ... depth - 1 after the
    // columns placed (k >= 1), in lexicographic order.
    template <class Found>
    void descend(int k, int depth, Found&& found) {
        if (k == depth) {
            found(hops.data());
            return;
        }
        std::uint64_t rows = candidates(k);
        while (rows != 0) {
            const int v = std::countr_zero(rows);
            rows &= rows - 1;
            place(k, v);
            descend(k + 1, depth, found);
            remove(k);
        }
    }

    // Places a prefix; false when it breaks a rule.
    bool start(const std::vector<int>& prefix) {
        hops.fill(-1);
        for (std::size_t k = 0; k < prefix.size(); ++k) {
            const int v = prefix[k];
            if (v < 0 || v >= n) return false;
            if (k == 0) {
                if (2 * v > n - 1) return false;
                place(0, v);
                continue;
            }
            if (((candidates(static_cast<int>(k)) >> v) & 1) == 0) return false;
            place(static_cast<int>(k), v);
        }
        return true;
    }

    long long nodes = 0;

private:
    static bool raised(const std::atomic<bool>* flag) {
        return flag != nullptr && flag->load(std::memory_order_relaxed);
    }

    int n;
    const std::atomic<bool>* stop;
    const std::atomic<bool>* failed;
    std::uint64_t freeRows;
    std::array<int, mostCostasOrder> hops{};
    std::array<std::uint64_t, mostCostasOrder> used{};
};

// The columns a subtree fixes: enough subtrees for the threads to share
// evenly, few enough that their list costs nothing beside them.
int subtreeDepth(int order) { return std::min(order, order < 10 ? 2 : (order < 15 ? 3 : 4)); }

using Row = std::array<std::uint8_t, mostCostasOrder>;

}  // namespace

bool isCostas(const int* hops, int n) {
    if (n < 1 || n > mostCostasOrder) return false;
    std::uint64_t rows = 0;
    for (int c = 0; c < n; ++c) {
        if (hops[c] < 0 || hops[c] >= n || ((rows >> hops[c]) & 1) != 0) return false;
        rows |= 1ull << hops[c];
    }
    for (int d = 1; d < n; ++d) {
        std::uint64_t differences = 0;
        for (int c = d; c < n; ++c) {
            const std::uint64_t bit = 1ull << (hops[c] - hops[c - d] + n - 1);
            if ((differences & bit) != 0) return false;
            differences |= bit;
        }
    }
    return true;
}

std::vector<int> symmetryOf(const int* hops, int n, int which) {
    check(which >= 0 && which < 8, "which >= 0 && which < 8", searchModule, "symmetryOf");
    std::vector<int> image(hops, hops + n);
    if ((which & 1) != 0) std::reverse(image.begin(), image.end());
    if ((which & 2) != 0) {
        for (int& v : image) v = n - 1 - v;
    }
    if ((which & 4) != 0) {
        std::vector<int> inverse(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            check(image[c] >= 0 && image[c] < n, "a permutation of 0 ... n - 1", searchModule,
                  "symmetryOf");
            inverse[image[c]] = c;
        }
        image = inverse;
    }
    return image;
}

std::vector<std::vector<int>> costasSubtrees(int order) {
    checkOrder(order, "costasSubtrees");
    const int depth = subtreeDepth(order);
    std::vector<std::vector<int>> prefixes;
    for (int first = 0; 2 * first <= order - 1; ++first) {
        Backtrack search(order, nullptr);
        if (!search.start({first})) continue;
        search.descend(1, depth,
                       [&](const int* hops) { prefixes.emplace_back(hops, hops + depth); });
    }
    return prefixes;
}

namespace {

std::vector<int> arraysInSubtree(int order, const std::vector<int>& prefix, long long& nodes,
                                 const std::atomic<bool>* stop, const std::atomic<bool>* failed) {
    checkOrder(order, "costasInSubtree");
    check(!prefix.empty() && static_cast<int>(prefix.size()) <= order,
          "1 <= prefix length <= order", searchModule, "costasInSubtree");
    std::vector<int> found;
    Backtrack search(order, stop, failed);
    if (search.start(prefix)) {
        search.descend(static_cast<int>(prefix.size()), order,
                       [&](const int* hops) { found.insert(found.end(), hops, hops + order); });
    }
    nodes += search.nodes;
    return found;
}

}  // namespace

std::vector<int> costasInSubtree(int order, const std::vector<int>& prefix, long long& nodes,
                                 const std::atomic<bool>* stop) {
    return arraysInSubtree(order, prefix, nodes, stop, nullptr);
}

std::vector<int> expandBySymmetries(int order, const std::vector<int>& representatives) {
    checkOrder(order, "expandBySymmetries");
    const std::size_t count = representatives.size() / order;
    std::vector<Row> rows;
    rows.reserve(count * 8);
    for (std::size_t r = 0; r < count; ++r) {
        for (int which = 0; which < 8; ++which) {
            const std::vector<int> image = symmetryOf(&representatives[r * order], order, which);
            Row row{};
            for (int c = 0; c < order; ++c) row[c] = static_cast<std::uint8_t>(image[c]);
            rows.push_back(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<int> hops;
    hops.reserve(rows.size() * order);
    for (const Row& row : rows) hops.insert(hops.end(), row.begin(), row.begin() + order);
    return hops;
}

CostasArrays costasArrays(int order, const Control& control) {
    checkOrder(order, "costasArrays");
    const std::vector<std::vector<int>> prefixes = costasSubtrees(order);
    const long long total = static_cast<long long>(prefixes.size());
    std::vector<std::vector<int>> found(prefixes.size());
    std::vector<long long> nodes(prefixes.size(), 0);
    std::mutex progressLock;
    long long done = 0;
    // Raised when progress throws: the other threads leave their subtrees at
    // their next look rather than at their end, and what progress threw is
    // what the caller sees.
    std::atomic<bool> failed{false};
    std::exception_ptr progressFailure;
    // Each subtree is one call; a thread takes the next one when it is done
    // with its own, so that the large subtrees of the small first values do
    // not leave the other threads idle at the end.  Progress is reported one
    // call at a time, under a lock, so its counts only grow.
    try {
        forEachOnThreads(prefixes.size(), control.threads, [&](std::size_t k, int) {
            if ((control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) ||
                failed.load(std::memory_order_relaxed)) {
                stopWork(stoppedReason);
            }
            found[k] = arraysInSubtree(order, prefixes[k], nodes[k], control.stop, &failed);
            if (control.progress) {
                const std::lock_guard<std::mutex> hold(progressLock);
                if (failed.load(std::memory_order_relaxed)) stopWork(stoppedReason);
                try {
                    control.progress(++done, total);
                } catch (...) {
                    progressFailure = std::current_exception();
                    failed = true;
                    stopWork(stoppedReason);
                }
            }
        });
    } catch (const Failure& failure) {
        if (failure.kind() != Failure::Kind::stopped || !progressFailure) throw;
    }
    if (progressFailure) std::rethrow_exception(progressFailure);
    CostasArrays result;
    result.order = order;
    result.subtrees = total;
    std::vector<int> representatives;
    for (std::size_t k = 0; k < found.size(); ++k) {
        representatives.insert(representatives.end(), found[k].begin(), found[k].end());
        result.nodes += nodes[k];
    }
    result.hops = expandBySymmetries(order, representatives);
    return result;
}

}  // namespace hopsim::search
