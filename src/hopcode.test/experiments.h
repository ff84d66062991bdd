// What the experiment drivers share: codes held on the heap as HopCode
// handles that still delete the family they were built as, the running sums
// of the three figures over the pairs of an experiment, the hit matrix
// report and the progress banners.
#ifndef HOPSIM_EXPERIMENTS_H
#define HOPSIM_EXPERIMENTS_H

#include <memory>
#include <vector>

#include "hitmatrix.h"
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

// Deletes the codes in ascending order (each writes its destructor trace)
// and empties the list.
void releaseInOrder(std::vector<CodeHandle>& codes);

// The codes as the statistics engine reads them.
std::vector<const HopCode*> viewOf(const std::vector<CodeHandle>& codes);

// Sums of the figures over the pairs, added in the order of the pairs: the
// maxima and submaxima exactly, the means in double precision.
struct FigureSums {
    long long maxima = 0;
    long long subMaxima = 0;
    double means = 0.0;
    long long pairs = 0;

    void add(const HitStat& stat) {
        maxima += stat.tellMaximum();
        subMaxima += stat.tellSubMaximum();
        means += stat.tellMean();
        ++pairs;
    }

    // Sets the three averages over the pairs on a table (HitStatistics) or a
    // swept value (HitStatParameter).
    template <class Record>
    void setAveragesOf(Record& record) const {
        record.setMaxAverage(static_cast<double>(maxima) / pairs);
        record.setSubMaxAverage(static_cast<double>(subMaxima) / pairs);
        record.setMeanAverage(means / pairs);
    }
};

// The sums over every pair of two code lists, with the progress lines;
// consume (when given) takes the figures of every pair after they are added.
FigureSums sumsOfEveryPair(const std::vector<CodeHandle>& rowCodes,
                           const std::vector<CodeHandle>& columnCodes,
                           const PairConsumer& consume = nullptr);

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
