// Which process of a job computes which piece of a table.
#ifndef HOPSIM_PIECEOWNERS_H
#define HOPSIM_PIECEOWNERS_H

#include <cstddef>
#include <vector>

namespace hopsim {

class PairPlan;

// The pieces of each of `processes` processes, each list in the order of the
// lines.  Piece by piece in that order, each goes to the process with the
// least work so far (the lowest one on a tie), so the work comes out even
// and every stretch of the table is spread over all processes: the console's
// lines can follow the computation.  Process 0 owns the console and starts
// with consoleCostPerPair for every pair of the table (taking the pair's
// figures and writing its line), in the units of the pieces' costs.  A pure
// function of the plan, so every process gets the same lists.
std::vector<std::vector<std::size_t>> piecesOfEachProcess(const PairPlan& plan, int processes,
                                                          long long consoleCostPerPair = 0);

}  // namespace hopsim

#endif
