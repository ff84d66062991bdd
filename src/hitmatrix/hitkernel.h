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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "hitmatrix.h"
#include "hopcode.h"

namespace hopsim::hitkernel {

// The rule that keeps the largest count and the largest count strictly below
// it (0 if none) while counts come in, in any order.
inline void raiseTopTwo(int& maximum, int& subMaximum, int hits) {
    if (hits > maximum) {
        subMaximum = maximum;
        maximum = hits;
    } else if (hits > subMaximum && hits != maximum) {
        subMaximum = hits;
    }
}

// Maximum, submaximum and the non-zero count and total of hit counts, fed one
// count at a time.  The result does not depend on the order of the counts,
// and a zero count changes nothing.
struct HitFigures {
    int maximum = 0;
    int subMaximum = 0;
    long long total = 0;
    // Non-zero cells: up to one per pulse pair, which may be more than 2^31.
    long long nonZero = 0;

    void add(int hits) {
        raiseTopTwo(maximum, subMaximum, hits);
        total += hits;
        if (hits != 0) ++nonZero;
    }

    // Whether a shift whose largest count is `largest` can hold a count
    // that changes the two largest: above the maximum, or strictly between
    // both.
    bool canChange(int largest) const {
        return largest > maximum || (largest > subMaximum && maximum > subMaximum + 1);
    }

    // The mean of the non-zero counts, 0.0 when there is none.  The total is
    // an exact integer, so this equals a running double sum of the counts.
    double mean() const { return nonZero != 0 ? static_cast<double>(total) / nonZero : 0.0; }

    // The figures of the cells of both parts: the two largest distinct
    // counts of the union are among the two of each part.
    void merge(const HitFigures& other) {
        const long long keptTotal = total;
        const long long keptNonZero = nonZero;
        add(other.maximum);
        add(other.subMaximum);
        total = keptTotal + other.total;
        nonZero = keptNonZero + other.nonZero;
    }
};

// The figures as the record the hit statistics keep.
inline std::unique_ptr<HitStat> statOf(const HitFigures& figures) {
    auto stat = std::make_unique<HitStat>();
    stat->setMaximum(figures.maximum);
    stat->setSubMaximum(figures.subMaximum);
    stat->setMean(figures.mean());
    return stat;
}

// Hop values prepared for the walk: a pulse of codeA becomes hop + nhB, a
// pulse of codeB stays its hop, so that hopA - hopB + nhB (1 ... nhA + nhB - 1)
// indexes the vertical shift counts directly, one above the row index.  A
// column without a pulse (hop below 0 or not below nh) gets a sentinel that
// drives every difference it takes part in below 1; clamped to 0, those land
// in a bin that is never reported.
// The sentinels keep every difference inside the int range as long as both
// codes have fewer than 2^29 rows.
inline constexpr int noPulseA = -(1 << 30);
inline constexpr int noPulseB = 1 << 30;
inline constexpr int mostRows = 1 << 29;
// Periodic hits take the time shift modulo one period: codes of two periods
// are refused, naming both.
void requireCommonPeriod(const HopCode& codeA, const HopCode& codeB);

// Beyond this many vertical shifts, few columns are counted sparsely.
inline constexpr long long sparseRows = 1 << 22;

// The prepared hops of a code; `complete` turns false when a column has no
// pulse.
inline std::vector<int> preparedHops(const HopCode& code, int offset, int noPulse, bool& complete) {
    const int np = code.tellPeriod();
    const int nh = code.tellHops();
    const int* hops = code.tellHopValues();
    std::vector<int> prepared(static_cast<std::size_t>(np > 0 ? np : 0));
    for (int c = 0; c < np; ++c) {
        const bool pulse = hops[c] >= 0 && hops[c] < nh;
        prepared[c] = pulse ? hops[c] + offset : noPulse;
        complete = complete && pulse;
    }
    return prepared;
}

// The vertical shift counts of one horizontal shift, as `Count` (a signed
// 16-bit count when no cell can reach 2^15 hits: half the memory traffic, and
// twice the lanes in the scan).  counts[0] is the bin of the pairs without two
// pulses; cells 1 ... rows are the vertical shifts.
template <class Count>
class ShiftCounts {
public:
    // Cell 1 starts a cache line: the scan reads whole lines, without a load
    // split across two.
    explicit ShiftCounts(int rows)
        : rows(rows), lined((rows + static_cast<int>(lineCounts) - 1) /
                            static_cast<int>(lineCounts) * static_cast<int>(lineCounts)),
          storage(static_cast<std::size_t>(lined) + 1 + lineCounts, 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data() + 1);
        const std::size_t lead = (lineBytes - address % lineBytes) % lineBytes / sizeof(Count);
        cells = storage.data() + lead;
    }
    ShiftCounts(const ShiftCounts&) = delete;
    ShiftCounts& operator=(const ShiftCounts&) = delete;

    // One hit for every overlapping column c = first ... last whose two
    // hop values (column c of a, column c - shift of b) are rows of their
    // codes.  With EmptyColumns, a pair without two pulses lands in bin 0;
    // without, every column holds a pulse and no index needs the bound.
    template <bool EmptyColumns>
    void add(const int* pulseA, const int* pulseB, int shift, int first, int last) {
        Count* const count = cells;
#pragma GCC unroll 4
        for (int c = first; c <= last; ++c) {
            int index = pulseA[c] - pulseB[c - shift];
            if constexpr (EmptyColumns) index = index > 0 ? index : 0;
            ++count[index];
        }
    }

    // The largest count and the number of non-zero cells: a scan the
    // compiler turns into vector code.  The zeros are counted in blocks
    // small enough for the count type, so that the sum stays in its lanes.
    void scan(int& largest, int& nonZero) const {
        const Count* const count = cells + 1;
        constexpr int block = 1 << 12;
        Count top = 0;
        int zeros = 0;
        for (int start = 0; start < lined; start += block) {
            const int end = lined - start < block ? lined : start + block;
            Count blockZeros = 0;
            for (int index = start; index < end; ++index) {
                top = count[index] > top ? count[index] : top;
                blockZeros += count[index] == 0;
            }
            zeros += blockZeros;
        }
        largest = top;
        nonZero = lined - zeros;
    }

    // Calls visit(index, hits) for every non-zero cell and empties it.
    template <class Visit>
    void drain(Visit&& visit) {
        Count* const count = cells;
        for (int index = 1; index <= rows; ++index) {
            if (count[index] != 0) {
                visit(index, static_cast<int>(count[index]));
                count[index] = 0;
            }
        }
        count[0] = 0;
    }

    // Calls visit(index, hits) once for every non-zero cell that the
    // columns first ... last touched, and empties those cells: the cheaper
    // way when few columns overlap.
    template <bool EmptyColumns, class Visit>
    void drainColumns(const int* pulseA, const int* pulseB, int shift, int first, int last,
                      Visit&& visit) {
        Count* const count = cells;
        for (int c = first; c <= last; ++c) {
            int index = pulseA[c] - pulseB[c - shift];
            if constexpr (EmptyColumns) index = index > 0 ? index : 0;
            if (count[index] != 0) {
                if (index != 0) visit(index, static_cast<int>(count[index]));
                count[index] = 0;
            }
        }
    }

    // The pairs without two pulses counted in the last shift.
    int pairsWithoutPulses() const { return cells[0]; }

    void clear() {
        cells[0] = 0;
        std::fill(cells + 1, cells + lined + 1, Count{0});
    }

private:
    static constexpr std::size_t lineBytes = 64;
    static constexpr std::size_t lineCounts = lineBytes / sizeof(Count);
    int rows;
    // The cells rounded up to whole lines; those beyond `rows` stay empty.
    int lined;
    std::vector<Count> storage;
    Count* cells;
};

// The columns of codeA that overlap codeB shifted by h: first ... last.
inline int firstOverlap(int h) { return h > 0 ? h : 0; }
inline int lastOverlap(int h, int npA, int npB) {
    // h + npB - 1 leaves the int range for codes of more than 2^30 columns each.
    const long long last = static_cast<long long>(h) + npB - 1;
    return npA - 1 < last ? npA - 1 : static_cast<int>(last);
}

// The columns first ... last of codeA that meet codeB moved by `shift` frames.
struct Overlap {
    int shift;
    int first;
    int last;
};

// The overlaps that horizontal shift h counts, returned in parts[0 ... n - 1]:
// the one of h, and with Periodic (both codes of period np) also that of
// h - np, the columns of codeB that wrap around to the start of codeA.
template <bool Periodic>
int overlapsOf(int h, int npA, int npB, Overlap (&parts)[2]) {
    parts[0] = {h, firstOverlap(h), lastOverlap(h, npA, npB)};
    if (!Periodic || h <= 0) return 1;
    parts[1] = {h - npB, 0, h - 1};
    return 2;
}

// The horizontal shifts of two codes: 1 - npB ... npA - 1 at which they
// overlap, or with Periodic the time shifts 0 ... np - 1 modulo their common
// period (the slot shift is never taken modulo anything).
template <bool Periodic>
int firstShiftOf(int npB) {
    return Periodic ? 0 : 1 - npB;
}

// A shift whose overlapping columns are fewer than its cells divided by this
// visits the cells its columns touched; a shift with more scans all its cells
// at once.  Below the ratio, touching the cells of each column costs less than
// a scan of every cell.
inline constexpr int cellsPerColumnForScan = 16;

// The figures of the shifts firstShift ... lastShift of the prepared hops a
// and b (npA and npB columns, rows vertical shifts), one shift at a time: the
// pairs of the overlapping columns are counted into the shift's cells, the
// cells are folded into the figures and emptied for the next shift.  With
// EveryCell, cell(h, rowIndex, hits) sees every cell with a hit.
template <class Count, bool EmptyColumns, bool EveryCell, bool Periodic = false, class CellSink>
HitFigures walkShifts(const std::vector<int>& a, const std::vector<int>& b, int npA, int npB,
                      int rows, int firstShift, int lastShift, CellSink& cell) {
    ShiftCounts<Count> counts(rows);
    HitFigures figures;
    Overlap parts[2];
    for (int h = firstShift; h <= lastShift; ++h) {
        const int partCount = overlapsOf<Periodic>(h, npA, npB, parts);
        long long pairs = 0;
        for (int k = 0; k < partCount; ++k) {
            const Overlap& part = parts[k];
            counts.template add<EmptyColumns>(a.data(), b.data(), part.shift, part.first,
                                              part.last);
            pairs += part.last - part.first + 1;
        }
        auto visit = [&](int index, int hits) {
            figures.add(hits);
            cell(h, index - 1, hits);
        };
        // Few overlapping columns: visit the cells they touched.  Many: scan
        // all cells at once, and visit them one by one only when one of
        // them can change the figures.
        if (EveryCell || pairs * cellsPerColumnForScan < rows) {
            for (int k = 0; k < partCount; ++k) {
                const Overlap& part = parts[k];
                counts.template drainColumns<EmptyColumns>(a.data(), b.data(), part.shift,
                                                           part.first, part.last, visit);
            }
            continue;
        }
        int largest = 0;
        int shiftNonZero = 0;
        counts.scan(largest, shiftNonZero);
        if (figures.canChange(largest)) {
            counts.drain(visit);
        } else {
            figures.nonZero += shiftNonZero;
            if constexpr (EmptyColumns) {
                // The pairs without two pulses are no hits.
                figures.total -= counts.pairsWithoutPulses();
            }
            figures.total += pairs;
            counts.clear();
        }
    }
    return figures;
}

// The walk for codes whose vertical shifts are too many for a dense count
// (or for an int): per horizontal shift, the differences of the pulse pairs
// are sorted, and every run of equal differences is one cell.  rowIndex is
// the vertical shift + nhB - 1, which the matrix of such codes (nhA + nhB - 1
// rows) keeps in the int range whenever it exists.
template <bool EveryCell, bool Periodic, class CellSink>
HitFigures walkSparse(const HopCode& codeA, const HopCode& codeB, int firstShift, int lastShift,
                      CellSink& cell) {
    const int npA = codeA.tellPeriod();
    const int npB = codeB.tellPeriod();
    const int nhA = codeA.tellHops();
    const int nhB = codeB.tellHops();
    const int* hopsA = codeA.tellHopValues();
    const int* hopsB = codeB.tellHopValues();
    std::vector<long long> differences;
    HitFigures figures;
    Overlap parts[2];
    for (int h = firstShift; h <= lastShift; ++h) {
        const int partCount = overlapsOf<Periodic>(h, npA, npB, parts);
        differences.clear();
        for (int k = 0; k < partCount; ++k) {
            const Overlap& part = parts[k];
            for (int c = part.first; c <= part.last; ++c) {
                const int a = hopsA[c];
                const int b = hopsB[c - part.shift];
                if (a >= 0 && a < nhA && b >= 0 && b < nhB) {
                    differences.push_back(static_cast<long long>(a) - b);
                }
            }
        }
        std::sort(differences.begin(), differences.end());
        for (std::size_t k = 0; k < differences.size();) {
            std::size_t end = k + 1;
            while (end < differences.size() && differences[end] == differences[k]) ++end;
            const int hits = static_cast<int>(end - k);
            figures.add(hits);
            if constexpr (EveryCell) cell(h, static_cast<int>(differences[k] + nhB - 1), hits);
            k = end;
        }
    }
    return figures;
}

// Walks the horizontal shifts h from firstShift to lastShift (ascending,
// within 1 - npB ... npA - 1, or with Periodic within 0 ... np - 1 for two
// codes of one period np) and returns the figures over their cells.  With
// EveryCell, cell(h, rowIndex, hits) is called once for every cell that holds
// at least one hit, with rowIndex = vertical shift + nhB - 1.  Cells without
// hits are never visited (they change no figure).
template <bool EveryCell, bool Periodic = false, class CellSink>
HitFigures walkHits(const HopCode& codeA, const HopCode& codeB, int firstShift, int lastShift,
                    CellSink&& cell) {
    const int npA = codeA.tellPeriod();
    const int npB = codeB.tellPeriod();
    const int nhB = codeB.tellHops();
    const long long allRows = static_cast<long long>(codeA.tellHops()) + nhB - 1;
    if constexpr (Periodic) requireCommonPeriod(codeA, codeB);
    if (firstShift < firstShiftOf<Periodic>(npB)) firstShift = firstShiftOf<Periodic>(npB);
    if (lastShift > npA - 1) lastShift = npA - 1;
    if (npA < 1 || npB < 1 || allRows < 1 || firstShift > lastShift) return HitFigures{};
    // A dense count of every vertical shift pays for itself only when the
    // columns are many beside the rows.
    const long long fewerColumns = npA < npB ? npA : npB;
    if (codeA.tellHops() >= mostRows || nhB >= mostRows ||
        (allRows > sparseRows && allRows > cellsPerColumnForScan * fewerColumns)) {
        return walkSparse<EveryCell, Periodic>(codeA, codeB, firstShift, lastShift, cell);
    }
    const int rows = static_cast<int>(allRows);
    bool complete = true;
    const std::vector<int> a = preparedHops(codeA, nhB, noPulseA, complete);
    const std::vector<int> b = preparedHops(codeB, 0, noPulseB, complete);
    // A cell counts at most one hit per overlapping column, at most
    // min(npA, npB) in all: below 2^15 a 16-bit count holds it.
    const bool countsFitShort = (npA < npB ? npA : npB) < (1 << 15);
    auto walk = [&]<class Count, bool EmptyColumns>() {
        return walkShifts<Count, EmptyColumns, EveryCell, Periodic>(a, b, npA, npB, rows,
                                                                    firstShift, lastShift, cell);
    };
    if (countsFitShort) {
        return complete ? walk.template operator()<std::int16_t, false>()
                        : walk.template operator()<std::int16_t, true>();
    }
    return complete ? walk.template operator()<int, false>()
                    : walk.template operator()<int, true>();
}

// Adds one hit for every pulse pair of the horizontal shifts firstShift ...
// lastShift to a hit matrix without figures: `cells` holds int32 counts
// column by column, rows = nhA + nhB - 1 to a column, shift h in column
// h + zeroColumn and vertical shift v in row v + nhB - 1.  Each pair is one
// increment of its cell, the cheapest walk when every cell is wanted; shifts
// in separate ranges write separate columns, so ranges may run at once.
template <bool Periodic = false>
void addHitsTo(const HopCode& codeA, const HopCode& codeB, int firstShift, int lastShift,
               std::int32_t* cells, long long zeroColumn) {
    const int npA = codeA.tellPeriod();
    const int npB = codeB.tellPeriod();
    const int nhA = codeA.tellHops();
    const int nhB = codeB.tellHops();
    if constexpr (Periodic) requireCommonPeriod(codeA, codeB);
    if (firstShift < firstShiftOf<Periodic>(npB)) firstShift = firstShiftOf<Periodic>(npB);
    if (lastShift > npA - 1) lastShift = npA - 1;
    if (npA < 1 || npB < 1 || nhA < 1 || nhB < 1 || firstShift > lastShift) return;
    const long long rows = static_cast<long long>(nhA) + nhB - 1;
    const int* const hopsA = codeA.tellHopValues();
    const int* const hopsB = codeB.tellHopValues();
    Overlap parts[2];
    for (int h = firstShift; h <= lastShift; ++h) {
        std::int32_t* const column = cells + (h + zeroColumn) * rows + (nhB - 1);
        const int partCount = overlapsOf<Periodic>(h, npA, npB, parts);
        for (int k = 0; k < partCount; ++k) {
            const Overlap& part = parts[k];
            for (int c = part.first; c <= part.last; ++c) {
                const int a = hopsA[c];
                const int b = hopsB[c - part.shift];
                // Both pulses rows of their codes (a column without a pulse
                // holds a negative value).
                if (static_cast<unsigned>(a) < static_cast<unsigned>(nhA) &&
                    static_cast<unsigned>(b) < static_cast<unsigned>(nhB)) {
                    ++column[a - b];
                }
            }
        }
    }
}

// The three figures of codeA against codeB over all their shifts (with
// Periodic, the time shifts modulo their common period).
template <bool Periodic = false>
HitFigures figuresOf(const HopCode& codeA, const HopCode& codeB) {
    return walkHits<false, Periodic>(codeA, codeB, firstShiftOf<Periodic>(codeB.tellPeriod()),
                                     codeA.tellPeriod() - 1, [](int, int, int) {});
}

// The figures of the horizontal shifts firstShift ... lastShift only; the
// figures of adjoining ranges merge into those of their union.
template <bool Periodic = false>
HitFigures figuresOf(const HopCode& codeA, const HopCode& codeB, int firstShift, int lastShift) {
    return walkHits<false, Periodic>(codeA, codeB, firstShift, lastShift, [](int, int, int) {});
}

}  // namespace hopsim::hitkernel

#endif
