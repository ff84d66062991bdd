#include "experiments.h"

#include <charconv>
#include <string>

#include "console.h"
#include "sizes.h"
#include "trace.h"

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
    MemoryNeeds needs(std::to_string(codes) + " codes of " + std::to_string(columns) + " columns");
    addCodeNeeds(needs, codes, columns).require();
}

void requireAffordableTable(long long codes, long long columns) {
    MemoryNeeds needs("a table of " + std::to_string(codes) + " codes of " +
                      std::to_string(columns) + " columns");
    addCodeNeeds(needs, codes, columns);
    addTableNeeds(needs, codes, codes, true, true);
    if (tableRecord() != nullptr) addRecordNeeds(needs, codes, codes, true);
    needs.require();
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

PairLines::PairLines(long long rows, long long columns)
    : ending(") of (" + std::to_string(rows - 1) + "," + std::to_string(columns - 1) + ")\n"),
      flushed(std::chrono::steady_clock::now()) {}

PairLines::~PairLines() { traceOut().flush(); }

void PairLines::show(int i, int j) {
    // The line is made by hand: the stream's formatting of five numbers
    // would cost more than the pair.
    char digits[16];
    text.assign("progress... (");
    text.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
    text += ',';
    text.append(digits, std::to_chars(digits, digits + sizeof digits, j).ptr);
    text += ending;
    std::ostream& out = traceOut();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    const auto now = std::chrono::steady_clock::now();
    if (now - flushed >= std::chrono::milliseconds(100)) {
        out.flush();
        flushed = now;
    }
}

FigureSums sumsOfEveryPair(const std::vector<CodeHandle>& rowCodes,
                           const std::vector<CodeHandle>& columnCodes, const PairSink& consume) {
    PairLines lines(static_cast<long long>(rowCodes.size()),
                    static_cast<long long>(columnCodes.size()));
    return hitTable(viewOf(rowCodes), viewOf(columnCodes),
                    [&](int i, int j, const PairFigures& figures) {
                        lines.show(i, j);
                        if (consume) consume(i, j, figures);
                    },
                    {.share = &tableShare(), .record = tableRecord()});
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
