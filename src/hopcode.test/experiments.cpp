#include "experiments.h"

#include "pairstats.h"

namespace hopsim {

namespace {
PieceShare* runShare = nullptr;
}  // namespace

PieceShare& tableShare() { return runShare != nullptr ? *runShare : everythingHere(); }

void setTableShare(PieceShare& share) { runShare = &share; }

void releaseInOrder(std::vector<CodeHandle>& codes) {
    for (CodeHandle& code : codes) code.reset();
    codes.clear();
}

std::vector<const HopCode*> viewOf(const std::vector<CodeHandle>& codes) {
    std::vector<const HopCode*> view;
    view.reserve(codes.size());
    for (const CodeHandle& code : codes) view.push_back(code.get());
    return view;
}

FigureSums sumsOfEveryPair(const std::vector<CodeHandle>& rowCodes,
                           const std::vector<CodeHandle>& columnCodes) {
    FigureSums sums;
    hopsim::statsOfEveryPair(
        viewOf(rowCodes), viewOf(columnCodes),
        [&sums](int, int, std::unique_ptr<HitStat> stat) { sums.add(*stat); }, tableShare());
    return sums;
}

void reportHits(const HopCode& codeA, const HopCode& codeB) {
    HitMatrix* matrix = computeHits(codeA, codeB);
    matrix->print();
    matrix->print("./test.m");
    delete matrix;
}

}  // namespace hopsim
