// The undesired hits of an extended family of access point codes, as data:
// for every pair of codes the maximum of their chip-level cross-correlation,
// and for a code with itself the submaximum of its auto-correlation (the
// in-phase peak apart).
#ifndef HOPSIM_UNDESIREDHITS_H
#define HOPSIM_UNDESIREDHITS_H

#include <functional>
#include <vector>

#include "control.h"
#include "hopcode.h"
#include "pairstats.h"

namespace hopsim {

// What the table tells its caller while it runs, every hook optional.
struct UndesiredHitHooks {
    // After its memory is reserved, before the codes are built.
    std::function<void()> creating;
    PieceShare* share = nullptr;
    // Keeps the finished figures (a checkpoint) and supplies those it knows.
    TableRecord* record = nullptr;
    // Whether the table's codes write their trace lines: the console asks for
    // them, any other caller gets the table alone and sees nothing.
    hopsim::Trace trace = hopsim::Trace::off;
    // The threads of the table, the progress (pairs handed over of all n x n,
    // in the order of the lines) and the stop.
    Control control;
};

// The n x n table U (row-major, n = hops / multiplicity) of the codes
// HyperExtHopCode(multiplicity, hops, k), k = 1 ... n: U(i, j) the maximum
// of S(max(i, j)) x S(min(i, j)), U(i, i) the submaximum of S(i) x S(i).
// Refuses what would not fit as unaffordable before any code is built.
std::vector<float> undesiredHitTable(int hops, int multiplicity,
                                     const UndesiredHitHooks& hooks = {});

}  // namespace hopsim

#endif
