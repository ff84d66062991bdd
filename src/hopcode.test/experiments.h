// What the experiment drivers share: codes held on the heap as HopCode
// handles that still delete the family they were built as, and the running
// sums of the three figures over the pairs of an experiment.
#ifndef HOPSIM_EXPERIMENTS_H
#define HOPSIM_EXPERIMENTS_H

#include <memory>
#include <vector>

#include "hitmatrix.h"
#include "hopcode.h"

namespace hopsim {

// The family classes have no virtual destructor, so each handle carries the
// deletion of its own class.
using CodeHandle = std::unique_ptr<HopCode, void (*)(HopCode*)>;

template <class Code, class... Arguments>
CodeHandle newCode(const Arguments&... arguments) {
    return CodeHandle(new Code(arguments...),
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

    void add(const HitStat& stat) {
        maxima += stat.tellMaximum();
        subMaxima += stat.tellSubMaximum();
        means += stat.tellMean();
    }
};

// The sums over every pair of two code lists, with the progress lines.
FigureSums sumsOfEveryPair(const std::vector<CodeHandle>& rowCodes,
                           const std::vector<CodeHandle>& columnCodes);

// The hit matrix of two codes: computed, shown, written to "./test.m" and
// released.
void reportHits(const HopCode& codeA, const HopCode& codeB);

}  // namespace hopsim

#endif
