// Families of codes under bounds on their hits.
//
// Every column of a searched code holds one pulse.  Four ways end a search:
// a counting argument (the pulse pairs of one horizontal shift fall into at
// most 2 * slots - 1 cells, so some cell holds their share), an exhaustive
// search where every code can be listed (the codes that meet the auto bound,
// then a clique of `count` of them pairwise within the cross bound), an
// exact search for one code where no construction gives one within the auto
// bound (onecode.h: it may prove that none exists), and a randomised search
// otherwise: every thread grows a family one code at a
// time, looking for each next code by short backtracking runs against the
// codes it holds, and where none turns up moves one pulse at a time to the
// slot that adds the fewest hits above the bounds.  Whatever a search finds
// is counted again, cell by cell, before it is returned.
//
// The pieces live beside this entry: watch.h (the clock, the stop flag and
// progress), pairhits.h (hits counted cell by cell), exhaustive.h,
// knowncodes.h (the constructions' codes), onecode.h and localsearch.h.
#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "exhaustive.h"
#include "failure.h"
#include "knowncodes.h"
#include "localsearch.h"
#include "onecode.h"
#include "pairhits.h"
#include "parallel.h"
#include "search.h"
#include "sizes.h"
#include "watch.h"

namespace hopsim::search {

using detail::backtrackedFamily;
using detail::Bits;
using detail::compatibility;
using detail::Gathered;
using detail::knownCodes;
using detail::KnownCodes;
using detail::knownFamily;
using detail::largestHits;
using detail::OneCode;
using detail::searchExhaustively;
using detail::searchLocally;
using detail::searchOneCode;
using detail::Watch;

namespace {

// Requests of at most this many cells (codes x columns x slots) try the
// torus windows that lose no pulse and a family backtracked code by code
// before the constructions' pool is gathered, each backtracked code within
// this many nodes per cell of a code.
constexpr long long smallRequestCells = 4096;
constexpr long long backtrackedNodesPerCell = 32;

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// A request no construction's code meets: the exact search for one code,
// all the time limit where one code is asked for, else this share of it
// before the chains.
constexpr double oneCodeShare = 0.25;

// Where no construction gives a code within the auto bound, whether even one
// code exists: true when that settles the request (no code, or the one code
// asked for, or out of time for it), with result filled in.
bool settledByOneCode(const FamilyBounds& bounds, const FamilyOptions& options, const Watch& watch,
                      int threads, FamilyResult& result) {
    const bool alone = bounds.count == 1;
    const double share = alone ? options.timeLimit : options.timeLimit * oneCodeShare;
    const double reachable =
        std::chrono::duration<double>(detail::Clock::time_point::max() - detail::Clock::now())
            .count() /
        2;
    const detail::Clock::time_point until =
        share < reachable
            ? detail::Clock::now() + std::chrono::duration_cast<detail::Clock::duration>(
                                         std::chrono::duration<double>(share))
            : detail::Clock::time_point::max();
    const OneCode one = searchOneCode(bounds, watch, threads, until);
    result.steps += one.nodes;
    const std::string shape = "period " + std::to_string(bounds.period) + " and " +
                              std::to_string(bounds.slots) + " slots";
    switch (one.outcome) {
    case OneCode::Outcome::none:
        result.outcome = FamilyResult::Outcome::impossible;
        result.exhaustive = true;
        result.reason =
            "no code of " + shape + " keeps its auto hits within " +
            std::to_string(bounds.maxAuto) + ": " +
            (one.longest + 1 < bounds.period
                 ? "none of its first " + std::to_string(one.longest + 1) + " columns do, "
                 : std::string()) +
            "exact search of " + std::to_string(one.nodes) +
            " partial codes up to the reflection of the slots";
        return true;
    case OneCode::Outcome::found:
        if (!alone) return false;
        result.outcome = FamilyResult::Outcome::found;
        result.exhaustive = true;
        result.codes = {one.code};
        return true;
    case OneCode::Outcome::timedOut:
        if (!alone) return false;
        result.outcome = FamilyResult::Outcome::timedOut;
        result.reason = "the time limit passed during the exact search for one code of " + shape +
                        " (none found, none ruled out)";
        return true;
    }
    return false;
}

void checkBounds(const FamilyBounds& bounds, const FamilyOptions& options) {
    const char* function = "searchFamily";
    check(bounds.period >= 1, "period >= 1", searchModule, function);
    check(bounds.slots >= 1, "slots >= 1", searchModule, function);
    check(bounds.count >= 1, "count >= 1", searchModule, function);
    check(bounds.maxCross >= 0, "max_cross >= 0", searchModule, function);
    check(bounds.maxAuto >= 0, "max_auto >= 0", searchModule, function);
    checkTimeLimit(options.timeLimit);
    // The cells of a chain: count^2 grids of (2 period - 1)(2 slots - 1) 16-bit counts.
    const double cells = static_cast<double>(bounds.count) * bounds.count *
                         (2.0 * bounds.period - 1) * (2.0 * bounds.slots - 1);
    if (bounds.period >= (1 << 14) || bounds.slots >= (1 << 14) || cells > (1 << 27)) {
        refuseUnaffordable("a family of " + std::to_string(bounds.count) + " codes of period " +
                           std::to_string(bounds.period) + " and " + std::to_string(bounds.slots) +
                           " slots is too large to search");
    }
}

// The result with its codes' hits counted again cell by cell, and where a
// family was found, its bounds checked and its codes told apart.
FamilyResult checked(const FamilyBounds& bounds, FamilyResult result) {
    result.hits = hitsOfFamily(result.codes, bounds.slots);
    if (result.outcome == FamilyResult::Outcome::found) {
        const FamilyHits& hits = result.hits;
        std::vector<std::vector<int>> sorted(result.codes);
        std::sort(sorted.begin(), sorted.end());
        check(hits.maxAuto <= bounds.maxAuto && hits.maxCross <= bounds.maxCross &&
                  static_cast<int>(result.codes.size()) == bounds.count &&
                  std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end(),
              "the family found meets its bounds", searchModule, "searchFamily");
    }
    return result;
}

}  // namespace

void checkTimeLimit(double seconds) {
    check(seconds >= 0.0, "time_limit >= 0", searchModule, "searchFamily");
}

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
    const int threads = threadsOf(static_cast<std::size_t>(std::min(asked, poolThreads())),
                                  std::min(asked, poolThreads()));
    if (!searchExhaustively(bounds, watch, threads, result)) {
        result = FamilyResult{};
        // A small request looks first where a family costs least to find:
        // among the torus windows that lose no pulse, whose groups are the
        // largest, then among codes backtracked one after the other (what
        // the chains' first codes do).  Gathering the rest of the
        // constructions' codes (the windows that lost pulses filled, every
        // time shift and symmetry of every construction) takes longer than
        // both for a few codes.
        if (static_cast<long long>(bounds.count) * bounds.period * bounds.slots <=
            smallRequestCells) {
            KnownCodes whole = knownCodes(bounds, true, Gathered::wholeWindows);
            if (!whole.met.empty() && !watch.over()) {
                result.known = bounds.count;
                result.outcome = FamilyResult::Outcome::found;
                result.codes = std::move(whole.met);
                return checked(bounds, std::move(result));
            }
            std::vector<std::vector<int>> backtracked = backtrackedFamily(
                bounds, options.seed,
                backtrackedNodesPerCell * static_cast<long long>(bounds.period) * bounds.slots);
            if (!backtracked.empty() && !watch.over()) {
                result.outcome = FamilyResult::Outcome::found;
                result.codes = std::move(backtracked);
                return checked(bounds, std::move(result));
            }
        }
        // The constructions' codes are gathered until one group of them
        // meets the request on its own: its few pairs are all a small
        // request compares.  Out of time by then, the search ends as a
        // search out of time does, from the whole pool.
        KnownCodes pool = knownCodes(bounds, true);
        if (!pool.met.empty() && !watch.over()) {
            result.known = bounds.count;
            result.outcome = FamilyResult::Outcome::found;
            result.codes = std::move(pool.met);
            return checked(bounds, std::move(result));
        }
        if (!pool.met.empty()) pool = knownCodes(bounds);
        if (pool.codes.empty() && settledByOneCode(bounds, options, watch, threads, result)) {
            return checked(bounds, std::move(result));
        }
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
    return checked(bounds, std::move(result));
}

}  // namespace hopsim::search
