// What the experiment drivers share: codes held on the heap as HopCode
// handles that still delete the family they were built as, the running sums
// of the three figures over the pairs of an experiment, the hit matrix
// report and the progress banners.
#ifndef HOPSIM_EXPERIMENTS_H
#define HOPSIM_EXPERIMENTS_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hitmatrix.h"
#include "hittables.h"
#include "hopcode.h"
#include "pairstats.h"

namespace hopsim {

class PieceShare;

// The share of the pieces of every table this run computes: all of them in
// this process, unless it is one process of a job (setTableShare).
PieceShare& tableShare();
void setTableShare(PieceShare& share);

// The record of every table's finished figures this run keeps (a
// checkpoint), or nullptr when it keeps none.
TableRecord* tableRecord();
void setTableRecord(TableRecord* record);

// The family classes have no virtual destructor, so each handle carries the
// deletion of its own class.
using CodeHandle = std::unique_ptr<HopCode, void (*)(HopCode*)>;

template <class Code, class... Arguments>
CodeHandle newCode(const Arguments&... arguments) {
    return CodeHandle(std::make_unique<Code>(arguments...).release(),
                      [](HopCode* code) { delete static_cast<Code*>(code); });
}

// Refuses a set of `codes` codes of `columns` columns each that this run
// cannot hold, before the first of them is built.
void requireAffordableCodes(long long codes, long long columns);

// Refuses a table of one family of `codes` codes of `columns` columns each
// that this run cannot hold with its codes, its figures and the engine's
// plan, before the first code is built.
void requireAffordableTable(long long codes, long long columns);

// Deletes the codes in ascending order (each writes its destructor trace)
// and empties the list.
void releaseInOrder(std::vector<CodeHandle>& codes);

// The codes as the statistics engine reads them.
std::vector<const HopCode*> viewOf(const std::vector<CodeHandle>& codes);

// The console's line of every pair of a table, "progress... (i,j) of
// (rows-1,columns-1)".  A flush per line would make the lines cost more than
// the pairs of a small table: they are flushed every tenth of a second
// instead (a terminal still shows each at once), and at the end.
class PairLines {
public:
    PairLines(long long rows, long long columns);
    PairLines(const PairLines&) = delete;
    PairLines& operator=(const PairLines&) = delete;
    ~PairLines();
    void show(int i, int j);

private:
    std::string ending;
    std::string text;
    std::chrono::steady_clock::time_point flushed;
};

// The sums over every pair of two code lists, with the progress lines;
// consume (when given) takes the figures of every pair after its line.
FigureSums sumsOfEveryPair(const std::vector<CodeHandle>& rowCodes,
                           const std::vector<CodeHandle>& columnCodes,
                           const PairSink& consume = nullptr);

// The hit matrix of two codes: computed, shown, written to "./test.m" and
// released.
void reportHits(const HopCode& codeA, const HopCode& codeB);

// The banners of the statistics drivers: "-----------> creating codes....",
// or with the family's short name ("creating HCC codes...."), and the one
// before the figures are computed.
void announceCreating(const char* family = nullptr);
void announceCalculating();

}  // namespace hopsim

#endif
