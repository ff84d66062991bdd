// The exhaustive family search, for spaces small enough to list every code:
// the codes within the auto bound, then a clique of `count` of them pairwise
// within the cross bound, up to the symmetries, which proves the maximum.
#ifndef HOPSIM_SEARCH_EXHAUSTIVE_H
#define HOPSIM_SEARCH_EXHAUSTIVE_H

#include "search.h"
#include "watch.h"

namespace hopsim::search::detail {

// The space of codes listed whole: at most this many codes of the period and
// slots, and at most this many of them within the auto bound.
constexpr long long mostListedCodes = 1 << 20;
constexpr int mostCandidates = 4096;

// The exhaustive search; false when the space is too large for it.
bool searchExhaustively(const FamilyBounds& bounds, const Watch& watch, int threads,
                        FamilyResult& result);

}  // namespace hopsim::search::detail

#endif
