/*
 * Holds what the experiments run on: the process-wide share and record of table work, the memory
 * checks that come before any code is built, and the pass over the pairs of two code lists.
 * sumsOfEveryPair lends bare pointers to hitTable together with the share and record set at that
 * moment, so setTableShare and setTableRecord must be called before the table starts. The handles
 * keep ownership of the codes and must outlive that call.
 */
#include "experiments.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "console.h"
#include "sizes.h"
#include "trace.h"

namespace hopsim {

namespace {
// Neither pointer is owned: whoever sets one keeps the object alive for as long as tables are
// computed.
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
    // Rows and columns are the same family, hence codes twice: 10 codes make a table of 10 by 10
    // ordered pairs.
    addTableNeeds(needs, codes, codes, true, true);
    if (tableRecord() != nullptr) addRecordNeeds(needs, codes, codes, true);
    needs.require();
}

void releaseInOrder(std::vector<CodeHandle>& codes) {
    // Reset one by one because the standard leaves open the order in which clear() destroys
    // elements, and each deletion writes a trace.
    for (CodeHandle& code : codes) code.reset();
    codes.clear();
}

std::vector<const HopCode*> viewOf(const std::vector<CodeHandle>& codes) {
    std::vector<const HopCode*> view;
    view.reserve(codes.size());
    for (const CodeHandle& code : codes) view.push_back(code.get());
    return view;
}

// The ending is built once, as every line shares it: 3 rows and 4 columns give ") of (2,3)" and a
// line break.
PairLines::PairLines(long long rows, long long columns)
    : ending(") of (" + std::to_string(rows - 1) + "," + std::to_string(columns - 1) + ")\n"),
      flushed(std::chrono::steady_clock::now()) {}

PairLines::~PairLines() { traceOut().flush(); }

namespace {

// The steady clock as of its last tick (a few milliseconds at most behind
// it): read in nanoseconds where the steady clock takes tens, at every pair.
std::chrono::steady_clock::time_point coarseNow() {
    // CLOCK_MONOTONIC_COARSE shares its origin with CLOCK_MONOTONIC, which the steady clock reads
    // on Linux, so either reading can be compared with flushed.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

}  // namespace

void PairLines::show(int i, int j) {
    // The line is made by hand in one buffer: the stream's formatting of
    // five numbers would cost more than the pair.
    static constexpr char opening[] = "progress... (";
    // sizeof counts the closing NUL of opening, and that spare byte pays for the comma. An int
    // takes at most 11 characters, so with 16 for each number to_chars cannot run out of room.
    text.resize(sizeof opening + 2 * 16 + ending.size());
    char* const first = text.data();
    char* end = std::copy(opening, opening + sizeof opening - 1, first);
    end = std::to_chars(end, end + 16, i).ptr;
    *end++ = ',';
    end = std::to_chars(end, end + 16, j).ptr;
    end = std::copy(ending.begin(), ending.end(), end);
    std::ostream& out = traceOut();
    out.write(first, end - first);
    const auto now = coarseNow();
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
                    {.share = &tableShare(), .record = tableRecord(), .control = {}});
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
