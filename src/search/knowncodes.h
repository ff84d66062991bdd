// The codes of the classic constructions a local search starts from: the
// hyperbolic, quadratic and linear congruence codes and the Welch and
// Lempel-Golomb arrays of the primes near the period, fitted to the period
// and slots by time shifts, symmetries, trims and periodic extensions, and
// windows cut from the torus of a prime's quadratic and hyperbolic codes.
#ifndef HOPSIM_SEARCH_KNOWNCODES_H
#define HOPSIM_SEARCH_KNOWNCODES_H

#include <random>
#include <utility>
#include <vector>

#include "pairhits.h"
#include "search.h"

namespace hopsim::search::detail {

// The codes of the constructions the local search may start from, nearest
// periods first: their pairs are compared before any chain starts.
constexpr int mostKnownCodes = 4096;

// The codes of the constructions fitted to the period and slots, each within
// the auto bound, distinct, at most mostKnownCodes: every time shift (a
// window of `period` columns read cyclically, which trims a longer code and
// extends a shorter one periodically) under the four symmetries that reverse
// the columns or the slots.
struct KnownCodes {
    std::vector<std::vector<int>> codes;
    // (construction, time shift and symmetry in one number; code): a code
    // that several give (a reversed hyperbolic code is another one) belongs
    // to each.
    std::vector<std::pair<long long, int>> groups;
    // With untilMet: the first group whose codes, greedily in order, hold
    // bounds.count pairwise within the cross bound, where one turned up.
    // The codes are gathered no further then (a small request met by a
    // construction's own family costs no comparison of the whole pool).
    std::vector<std::vector<int>> met;
};

// What knownCodes gathers: every code above, or the torus windows that lose
// no pulse alone (a first look for a small request, a fraction of the cost:
// no window is filled, no construction shifted).
enum class Gathered { all, wholeWindows };

KnownCodes knownCodes(const FamilyBounds& bounds, bool untilMet = false,
                      Gathered gathered = Gathered::all);

// The constructions' own families, each code trimmed to `period` columns or
// extended periodically to them, its slots taken modulo `slots`, the fewest
// hits above the bounds per code first: families that may break the bounds
// in a few cells, which the local search then repairs (a family of period 25
// from the hyperbolic codes of 23, whose first three columns repeat).
std::vector<std::vector<std::vector<int>>> foldedFamilies(const FamilyBounds& bounds);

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
                                          std::mt19937_64* random);

}  // namespace hopsim::search::detail

#endif
