// The undesired hits of an extended family of access point codes, as data:
// for every pair of codes the maximum of their chip-level cross-correlation,
// and for a code with itself the submaximum of its auto-correlation (the
// in-phase peak apart).
#ifndef HOPSIM_UNDESIREDHITS_H
#define HOPSIM_UNDESIREDHITS_H

#include <functional>
#include <vector>

#include "pairstats.h"
#include "progress.h"

namespace hopsim {

// What the table tells its caller while it runs, every hook optional.
struct UndesiredHitHooks {
    // After its memory is reserved, before the codes are built.
    std::function<void()> creating;
    // Pairs done of all n x n, in the order of the lines.
    ProgressReport progress;
    PieceShare* share = nullptr;
    // Keeps the finished figures (a checkpoint) and supplies those it knows.
    TableRecord* record = nullptr;
};

// The n x n table U (row-major, n = hops / multiplicity) of the codes
// HyperExtHopCode(multiplicity, hops, k), k = 1 ... n: U(i, j) the maximum
// of S(max(i, j)) x S(min(i, j)), U(i, i) the submaximum of S(i) x S(i).
// Refuses what would not fit as unaffordable before any code is built.
std::vector<float> undesiredHitTable(int hops, int multiplicity,
                                     const UndesiredHitHooks& hooks = {});

}  // namespace hopsim

#endif
