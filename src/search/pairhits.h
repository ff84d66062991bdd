// The hits of two codes counted cell by cell, and the cells a pair's hits
// fall into: what the exhaustive search, the constructions' codes and the
// local search all compare codes by, kept apart from the chains' incremental
// cells so that the final count checks them independently.
#ifndef HOPSIM_SEARCH_PAIRHITS_H
#define HOPSIM_SEARCH_PAIRHITS_H

#include <cstdint>
#include <vector>

#include "search.h"
#include "watch.h"

namespace hopsim::search::detail {

// The hop cells of a pair, (2 * period - 1) horizontal by (2 * slots - 1)
// vertical shifts.
struct Grid {
    int np;
    int nh;
    int vertical() const { return 2 * nh - 1; }
    int cells() const { return (2 * np - 1) * vertical(); }
    int at(int h, int v) const { return (h + np - 1) * vertical() + v + nh - 1; }
};

// The largest hits of two codes over every shift, cell by cell (off the zero
// shift when they are one code).
int largestHits(const std::vector<int>& a, const std::vector<int>& b, bool same, int slots);

// Whether a code's auto hits off the zero shift stay within the bound, with
// the caller's 2 * slots - 1 counts, all 0, left so.
bool autoWithin(const std::vector<int>& code, int slots, int bound, std::vector<int>& counts);

// The hits of two codes above a bound, summed over every cell (off the zero
// shift when they are one code).
long long excessHits(const std::vector<int>& a, const std::vector<int>& b, bool same, int slots,
                     int bound);

// Whether two codes' cross hits stay within the bound at every shift.
bool crossWithin(const std::vector<int>& a, const std::vector<int>& b, int slots, int bound);
// The same with the caller's 2 * slots - 1 counts, all 0, left so.
bool crossWithin(const std::vector<int>& a, const std::vector<int>& b, int slots, int bound,
                 std::vector<int>& counts);

using Bits = std::vector<std::uint64_t>;

// Which pairs of codes keep their cross hits within the bound: a row of bits
// per code.  A row per call, the threads taking rows as they finish; a
// stopped search leaves the rest out, and the caller's next look at the
// clock throws.
std::vector<Bits> compatibility(const std::vector<std::vector<int>>& codes,
                                const FamilyBounds& bounds, const Watch& watch, int threads);

int countOf(const Bits& bits);

}  // namespace hopsim::search::detail

#endif
