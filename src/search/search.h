// Code design by search: the codes whose hits stay under given bounds.
//
// Two searches share this module.  costasArrays finds every permutation code
// of an order whose auto hits are at most 1 off the zero shift (a Costas
// array): backtracking column by column that keeps, per column distance, the
// set of hop differences already taken.  searchFamily finds a family of codes
// whose off-peak auto hits and pairwise cross hits stay under two bounds:
// exactly where the space of codes is small, by a randomised local search
// otherwise, and always counted again cell by cell before it is returned.
#ifndef HOPSIM_SEARCH_H
#define HOPSIM_SEARCH_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "control.h"

namespace hopsim::search {

// The module name the searches' conditions are reported with.
inline constexpr const char* searchModule = "search";

// The largest order: the hop differences of one column distance (2n - 1 of
// them) fit in one 64-bit set.
inline constexpr int mostCostasOrder = 32;

// A search runs on control.threads threads of the library's pool (0: the
// run's threads, see parallel.h), reports done of total steps through
// control.progress (one call at a time, from any of them; what it throws ends
// the search and reaches the caller), and polls control.stop often enough
// that a raised flag ends it within a few milliseconds with the Failure of a
// stop.

// ------------------------------------------------------------ Costas arrays

// Every Costas array of one order, one row of `order` hop values per array,
// rows in lexicographic order.
struct CostasArrays {
    int order = 0;
    std::vector<int> hops;
    // The partial arrays the backtracking extended, over all subtrees.
    long long nodes = 0;
    // The independent subtrees the work was cut into.
    long long subtrees = 0;

    std::size_t count() const { return order > 0 ? hops.size() / order : 0; }
};

// Whether the n hop values are a permutation of 0 ... n - 1 whose distance
// vectors (column distance, hop difference) between any two columns are all
// distinct.
bool isCostas(const int* hops, int n);

// The image of an array of order n under symmetry `which` (0 ... 7) of the
// square: bit 0 reverses the columns, bit 1 reverses the hop slots, bit 2
// swaps columns and slots (the inverse permutation), applied in that order.
std::vector<int> symmetryOf(const int* hops, int n, int which);

// The independent subtrees of an order: prefixes of the first columns, in
// lexicographic order, the same list in every process.  Each covers the
// representatives whose first column holds the smallest distance of an edge
// pulse from its nearer corner (and lies in the lower half).
std::vector<std::vector<int>> costasSubtrees(int order);

// The representatives that extend one prefix of costasSubtrees(order), in
// lexicographic order; nodes is increased by the partial arrays extended.
// Ends with the Failure of a stop when *stop is raised.
std::vector<int> costasInSubtree(int order, const std::vector<int>& prefix, long long& nodes,
                                 const std::atomic<bool>* stop = nullptr);

// Every array of order n from the representatives of all subtrees (rows of
// order values): the eight images of each, sorted, without repetitions.
std::vector<int> expandBySymmetries(int order, const std::vector<int>& representatives);

// Every Costas array of order 1 ... mostCostasOrder.  The subtrees are shared
// by the threads; the result does not depend on their number.  Progress
// counts subtrees.
CostasArrays costasArrays(int order, const Control& control = {});

// ------------------------------------------------------------ code families

// What a family must meet: `count` codes of `period` columns, each column
// holding one pulse in 0 ... slots - 1; every code's auto hits off the zero
// shift at most maxAuto, every pair's cross hits at most maxCross, over all
// shifts without wrap-around.
struct FamilyBounds {
    int period = 0;
    int slots = 0;
    int count = 0;
    int maxCross = 0;
    int maxAuto = 0;
};

struct FamilyOptions {
    // The local search's generator; the same seed and threads give the same
    // family.
    std::uint64_t seed = 0;
    // Seconds after which a search that has not succeeded gives up; a limit
    // beyond what the steady clock can reach (infinity among them) is none.
    double timeLimit = 60.0;
    // Progress counts milliseconds of the time limit (a total of 0: no
    // limit), every tenth of a second or so, one call at a time from any
    // thread.  The chains are as many as the threads asked for, at most the
    // cores; their cells are reserved against the memory budget before the
    // search starts (a Failure naming the need otherwise).
    Control control;
};

// The largest cross and off-peak auto hits of every code and pair of a
// family, counted cell by cell (no code is built, nothing is traced).
struct FamilyHits {
    int maxCross = 0;
    int maxAuto = 0;
};
FamilyHits hitsOfFamily(const std::vector<std::vector<int>>& codes, int slots);

struct FamilyResult {
    enum class Outcome {
        // codes holds a family of distinct codes that meets the bounds
        // (counted again cell by cell).
        found,
        // No family meets the bounds: a counting argument or an exhaustive
        // search shows it; reason says which.
        impossible,
        // The time limit passed first; nothing is proven.  codes holds the
        // largest family of distinct codes within the bounds that the local
        // search held (fewer than count, maybe none).
        timedOut,
    };
    Outcome outcome = Outcome::timedOut;
    std::vector<std::vector<int>> codes;
    std::string reason;
    // Whether an exhaustive search ran (a small space listed whole, or the
    // exact search for one code) rather than the local search.
    bool exhaustive = false;
    // Moves of the local search, or nodes of the exhaustive search.
    long long steps = 0;
    // The codes of classic constructions (hyperbolic and quadratic
    // congruence codes, Welch and Lempel-Golomb arrays, their time shifts,
    // reversals, trims and periodic extensions, and windows cut from the
    // torus of a prime's quadratic and hyperbolic codes) that the local
    // search started from: the largest such family within the bounds it
    // picked.
    int known = 0;
    // The hits of codes, counted cell by cell (0 without codes).
    FamilyHits hits;
};

// A family under the bounds, or the reason why none was returned.  Values
// outside the contract (sizes below 1, negative bounds) are refused with a
// Failure.
FamilyResult searchFamily(const FamilyBounds& bounds, const FamilyOptions& options = {});

// The condition searchFamily holds a time limit to (at least 0 seconds), for
// a caller that spends the limit itself before it searches.
void checkTimeLimit(double seconds);

}  // namespace hopsim::search

#endif
