#include "experiments.h"

#include <string>

#include "console.h"
#include "sizes.h"

namespace hopsim {

namespace {
PieceShare* runShare = nullptr;
TableRecord* runRecord = nullptr;
}  // namespace

PieceShare& tableShare() { return runShare != nullptr ? *runShare : everythingHere(); }

void setTableShare(PieceShare& share) { runShare = &share; }

TableRecord* tableRecord() { return runRecord; }

void setTableRecord(TableRecord* record) { runRecord = record; }

void requireAffordableCodes(long long codes, long long columns) {
    // A code is its object, its hop values and a handle, each block with
    // the allocator's own bookkeeping.
    const std::uint64_t perCode = sizeSum(sizeProduct(countOf(columns), sizeof(int)),
                                          sizeof(HopCode) + sizeof(CodeHandle) + 32);
    requireAffordable(sizeProduct(countOf(codes), perCode),
                      std::to_string(codes) + " codes of " + std::to_string(columns) + " columns");
}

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
                           const std::vector<CodeHandle>& columnCodes,
                           const PairConsumer& consume) {
    FigureSums sums;
    statsOfEveryPair(
        viewOf(rowCodes), viewOf(columnCodes),
        [&](int i, int j, std::unique_ptr<HitStat> stat) {
            sums.add(*stat);
            if (consume) consume(i, j, std::move(stat));
        },
        tableShare(), tableRecord());
    return sums;
}

void reportHits(const HopCode& codeA, const HopCode& codeB) {
    const std::unique_ptr<HitMatrix> matrix(computeHits(codeA, codeB));
    matrix->print();
    matrix->print("./test.m");
}

void announceCreating(const char* family) {
    if (family == nullptr) {
        line("-----------> creating codes....");
    } else {
        line("-----------> creating ", family, " codes....");
    }
}

void announceCalculating() { line("-----------> calculating statistics....."); }

}  // namespace hopsim
