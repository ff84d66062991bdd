#include "pieceowners.h"

#include <algorithm>

#include "pairstats.h"

namespace hopsim {

std::vector<std::vector<std::size_t>> piecesOfEachProcess(const PairPlan& plan, int processes,
                                                          long long consoleCostPerPair) {
    const std::size_t count = static_cast<std::size_t>(std::max(processes, 1));
    std::vector<std::vector<std::size_t>> pieces(count);
    std::vector<long long> work(count, 0);
    work[0] = static_cast<long long>(plan.pairs()) * consoleCostPerPair;
    for (std::size_t k = 0; k < plan.pieceCount(); ++k) {
        const auto least =
            static_cast<std::size_t>(std::min_element(work.begin(), work.end()) - work.begin());
        // A piece of no cost still takes a turn, so that the pieces of a
        // table of empty codes spread too.
        work[least] += std::max(plan.costOf(k), 1LL);
        pieces[least].push_back(k);
    }
    return pieces;
}

}  // namespace hopsim
