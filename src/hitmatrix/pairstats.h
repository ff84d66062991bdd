// The figures of every ordered pair of two lists of codes, computed on every
// core and handed over in the order of a sequential run.
#ifndef HOPSIM_PAIRSTATS_H
#define HOPSIM_PAIRSTATS_H

#include <functional>
#include <memory>
#include <vector>

#include "hitmatrix.h"

namespace hopsim {

// Receives the figures of pair (row code i, column code j), which it owns.
using PairConsumer = std::function<void(int i, int j, std::unique_ptr<HitStat> stat)>;

// For i over the row codes (outer) and j over the column codes (inner), in
// that order: writes "progress... (i,j) of (rows-1,columns-1)" and hands the
// figures of (row code i, column code j) to consume.  The pairs are computed
// in parallel and each line is written as soon as its pair and every pair
// before it are done.  When both lists hold the same codes, the pair (j, i)
// takes the figures of (i, j): its hit matrix is the point reflection of
// that of (i, j), so it holds the same counts.  The codes' sizes are checked
// before any thread starts; a failure in a thread (memory, or one thrown by
// consume) stops the others and is rethrown here, and no further line is
// written.
void statsOfEveryPair(const std::vector<const HopCode*>& rowCodes,
                      const std::vector<const HopCode*>& columnCodes, const PairConsumer& consume);

}  // namespace hopsim

#endif
