// The hit kernel shared by the hit matrix and the hit statistics.
//
// Instead of asking both codes cell by cell for every shift, it walks the
// pulses: for a horizontal shift h, every column c that both codes overlap
// pairs the pulse of codeA in column c with the pulse of codeB in column
// c - h.  When both hop values are rows of their codes, exactly one cell of
// that shift receives one hit, the one of vertical shift hopA - hopB.  A
// pair costs one step, so two codes cost npA * npB steps plus the touched
// cells, where the cell enumeration costs npA * npB * nhA * nhB look-ups.
#ifndef HOPSIM_HITKERNEL_H
#define HOPSIM_HITKERNEL_H

#include <cstdint>
#include <vector>

#include "hopcode.h"

namespace hitkernel {

// Maximum, submaximum and the non-zero count and total of hit counts, fed one
// count at a time.  The result does not depend on the order of the counts,
// and a zero count changes nothing but the count of visited cells.
struct HitFigures {
    int maximum = 0;
    int subMaximum = 0;
    long long total = 0;
    int nonZero = 0;

    void add(int hits) {
        if (hits > maximum) {
            subMaximum = maximum;
            maximum = hits;
        } else if (hits > subMaximum && hits != maximum) {
            subMaximum = hits;
        }
        total += hits;
        if (hits != 0) ++nonZero;
    }

    // The mean of the non-zero counts, 0.0 when there is none.  The total is
    // an exact integer, so this equals a running double sum of the counts.
    double mean() const {
        return nonZero != 0 ? static_cast<double>(total) / nonZero : 0.0;
    }
};

// Hop values prepared for the walk: a pulse of codeA becomes hop + nhB, a
// pulse of codeB stays its hop, so that hopA - hopB + nhB (1 ... nhA + nhB - 1)
// indexes the vertical shift counts directly, one above the row index.  A
// column without a pulse (hop below 0 or not below nh) gets a sentinel that
// drives every difference it takes part in below 1; clamped to 0, those land
// in a bin that is never reported.
inline constexpr std::int64_t noPulseA = -(std::int64_t{1} << 40);
inline constexpr std::int64_t noPulseB = std::int64_t{1} << 40;

inline std::vector<std::int64_t> preparedHops(const HopCode& code, std::int64_t offset,
                                              std::int64_t noPulse) {
    const int np = code.tellPeriod();
    const int nh = code.tellHops();
    const int* hops = code.tellHopValues();
    std::vector<std::int64_t> prepared(static_cast<std::size_t>(np > 0 ? np : 0));
    for (int c = 0; c < np; ++c) {
        prepared[c] = (hops[c] >= 0 && hops[c] < nh) ? hops[c] + offset : noPulse;
    }
    return prepared;
}

// Calls cell(h, rowIndex, hits) once for every cell of every horizontal
// shift h (1 - npB ... npA - 1, ascending) that holds at least one hit, with
// rowIndex = vertical shift + nhB - 1.  Cells without hits are not visited.
template <class CellSink>
void forEveryHitCell(const HopCode& codeA, const HopCode& codeB, CellSink&& cell) {
    const int npA = codeA.tellPeriod();
    const int npB = codeB.tellPeriod();
    const int nhB = codeB.tellHops();
    const int rows = codeA.tellHops() + nhB - 1;
    if (npA < 1 || npB < 1 || rows < 1) return;
    const std::vector<std::int64_t> a = preparedHops(codeA, nhB, noPulseA);
    const std::vector<std::int64_t> b = preparedHops(codeB, 0, noPulseB);
    // counts[0] is the bin of the pairs without two pulses.
    std::vector<int> counts(static_cast<std::size_t>(rows) + 1, 0);
    const int overlapMost = npA < npB ? npA : npB;
    std::vector<int> touched(static_cast<std::size_t>(overlapMost));
    int* const count = counts.data();
    int* const touchedCells = touched.data();
    for (int h = 1 - npB; h <= npA - 1; ++h) {
        const int first = h > 0 ? h : 0;
        const int last = (npA - 1 < h + npB - 1) ? npA - 1 : h + npB - 1;
        const std::int64_t* pulseA = a.data();
        const std::int64_t* pulseB = b.data() - h;
        int distinct = 0;
        for (int c = first; c <= last; ++c) {
            std::int64_t index = pulseA[c] - pulseB[c];
            index = index > 0 ? index : 0;
            const int before = count[index];
            count[index] = before + 1;
            touchedCells[distinct] = static_cast<int>(index);
            distinct += before == 0;
        }
        for (int k = 0; k < distinct; ++k) {
            const int index = touchedCells[k];
            const int hits = count[index];
            count[index] = 0;
            if (index != 0) cell(h, index - 1, hits);
        }
    }
}

// The three figures of codeA against codeB over all their shifts.
inline HitFigures figuresOf(const HopCode& codeA, const HopCode& codeB) {
    HitFigures figures;
    forEveryHitCell(codeA, codeB, [&figures](int, int, int hits) { figures.add(hits); });
    return figures;
}

}  // namespace hitkernel

#endif
