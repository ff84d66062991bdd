// The direct cell enumeration of the hit counts, kept as the oracle of the
// tests and the baseline of the benchmarks: for every vertical shift v and
// horizontal shift h it walks the overlapping rectangle of the two patterns
// and asks both codes cell by cell.
#ifndef HOPSIM_DIRECT_HITS_H
#define HOPSIM_DIRECT_HITS_H

#include <memory>
#include <vector>

#include "hopcode.h"

struct DirectHits {
    int rows = 0;
    int columns = 0;
    std::vector<int> cells;  // row-major, row = v + nhB - 1, column = h + npB - 1
    int maximum = 0;
    int subMaximum = 0;
    double mean = 0.0;

    int cell(int row, int column) const { return cells[row * columns + column]; }
};

inline DirectHits directHits(const HopCode& codeA, const HopCode& codeB) {
    const int npA = codeA.tellPeriod();
    const int nhA = codeA.tellHops();
    const int npB = codeB.tellPeriod();
    const int nhB = codeB.tellHops();
    DirectHits result;
    result.rows = nhA + nhB - 1;
    result.columns = npA + npB - 1;
    result.cells.assign(static_cast<std::size_t>(result.rows) * result.columns, 0);
    double total = 0.0;
    int nonZero = 0;
    for (int v = 1 - nhB; v <= nhA - 1; ++v) {
        for (int h = 1 - npB; h <= npA - 1; ++h) {
            int hits = 0;
            const int rowFirst = v > 0 ? v : 0;
            const int rowLast = nhA - 1 < v + nhB - 1 ? nhA - 1 : v + nhB - 1;
            const int columnFirst = h > 0 ? h : 0;
            const int columnLast = npA - 1 < h + npB - 1 ? npA - 1 : h + npB - 1;
            for (int r = rowFirst; r <= rowLast; ++r) {
                for (int c = columnFirst; c <= columnLast; ++c) {
                    if (codeA.getByIndex(r, c) && codeB.getByIndex(r - v, c - h)) ++hits;
                }
            }
            result.cells[static_cast<std::size_t>(v + nhB - 1) * result.columns + h + npB - 1] =
                hits;
            if (hits > result.maximum) {
                result.subMaximum = result.maximum;
                result.maximum = hits;
            } else if (hits > result.subMaximum && hits != result.maximum) {
                result.subMaximum = hits;
            }
            total += hits;
            if (hits != 0) ++nonZero;
        }
    }
    if (nonZero != 0) result.mean = total / nonZero;
    return result;
}

// The averages over every ordered pair of the codes, by the enumeration,
// summed in the order of the lines.
struct DirectAverages {
    double maxima;
    double subMaxima;
    double means;
};

inline DirectAverages directAverages(const std::vector<std::unique_ptr<HopCode>>& codes) {
    long long maxima = 0, subMaxima = 0;
    double means = 0.0;
    for (const auto& a : codes) {
        for (const auto& b : codes) {
            const DirectHits direct = directHits(*a, *b);
            maxima += direct.maximum;
            subMaxima += direct.subMaximum;
            means += direct.mean;
        }
    }
    const int pairs = static_cast<int>(codes.size() * codes.size());
    return {static_cast<double>(maxima) / pairs, static_cast<double>(subMaxima) / pairs,
            means / pairs};
}

#endif
