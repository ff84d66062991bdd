// The randomised family search: chains that grow a family one code at a time
// and repair its hits above the bounds one moved pulse at a time, on a thread
// each, started from the constructions' codes.
#ifndef HOPSIM_SEARCH_LOCALSEARCH_H
#define HOPSIM_SEARCH_LOCALSEARCH_H

#include <cstdint>
#include <vector>

#include "knowncodes.h"
#include "pairhits.h"
#include "search.h"
#include "watch.h"

namespace hopsim::search::detail {

// Every chain runs on a thread of its own in rounds of movesPerRound moves,
// never waiting for the others: a chain that meets the bounds at round r
// posts r * chains + its index, and every chain whose own figure for its
// next round is above the lowest posted one ends.  The lowest posted chain
// gives the family, so the same seed and chains give the same family
// whichever thread ran ahead, and no chain idles while a slower one ends its
// round.
void searchLocally(const FamilyBounds& bounds, const FamilyOptions& options, const Watch& watch,
                   int chainCount, const KnownCodes& pool, const std::vector<Bits>& compatible,
                   FamilyResult& result);

// A family grown from no code by backtracking alone, each next code against
// the codes before it within nodesPerCode nodes, in slot orders the seed
// draws: count distinct codes within the bounds, or none where a code did not
// come in time.  What a loose small request needs, before the constructions'
// whole pool is compared.
std::vector<std::vector<int>> backtrackedFamily(const FamilyBounds& bounds, std::uint64_t seed,
                                                long long nodesPerCode);

}  // namespace hopsim::search::detail

#endif
