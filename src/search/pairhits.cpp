/*
 * Compares hop codes by sliding one over the other and counting, at each shift, how often each
 * slot difference occurs; a count is the number of pulses that coincide there. The pair functions
 * share this scheme and either report the largest count, sum the excess over a bound, or stop at
 * the first shift that breaks it. The compatibility table runs the cross test over a whole pool on
 * several threads and packs the answers into one bit row per code.
 */
#include "pairhits.h"

#include <algorithm>
#include <bit>

#include "parallel.h"

namespace hopsim::search::detail {

// Both codes need the same number of columns and slots in 0..slots-1, since nothing checks the
// index. With a = b = {0, 1, 2}, shift 1 gives the differences 1 and 1, so the result is 2.
int largestHits(const std::vector<int>& a, const std::vector<int>& b, bool same, int slots) {
    const int np = static_cast<int>(a.size());
    const int vertical = 2 * slots - 1;
    std::vector<int> counts(static_cast<std::size_t>(vertical), 0);
    int largest = 0;
    for (int h = 1 - np; h <= np - 1; ++h) {
        if (same && h == 0) continue;
        const int first = std::max(0, h);
        const int last = std::min(np - 1, h + np - 1);
        for (int c = first; c <= last; ++c) {
            largest = std::max(largest, ++counts[a[c] - b[c - h] + slots - 1]);
        }
        // Walking the same columns again clears just the cells this shift touched, not the whole
        // table.
        for (int c = first; c <= last; ++c) counts[a[c] - b[c - h] + slots - 1] = 0;
    }
    return largest;
}

// The caller's counts must hold at least 2 * slots - 1 cells, all zero on entry, and they are zero
// again on either return.
bool autoWithin(const std::vector<int>& code, int slots, int bound, std::vector<int>& counts) {
    // The shifts h and -h hold the same differences negated: h > 0 alone.
    const int np = static_cast<int>(code.size());
    // Points at difference 0, so negative differences index backwards: with 3 slots, -2..2 fall on
    // counts[0..4].
    int* const cells = counts.data() + slots - 1;
    for (int h = 1; h <= np - 1; ++h) {
        bool within = true;
        for (int c = h; c < np; ++c) {
            if (++cells[code[c] - code[c - h]] > bound) within = false;
        }
        for (int c = h; c < np; ++c) cells[code[c] - code[c - h]] = 0;
        // Returning only after the clearing loop keeps the buffer reusable for the next call.
        if (!within) return false;
    }
    return true;
}

// The hits of two codes above a bound, summed over every cell (off the zero
// shift when they are one code).
long long excessHits(const std::vector<int>& a, const std::vector<int>& b, bool same, int slots,
                     int bound) {
    const int np = static_cast<int>(a.size());
    std::vector<int> counts(static_cast<std::size_t>(2 * slots - 1), 0);
    long long excess = 0;
    for (int h = 1 - np; h <= np - 1; ++h) {
        if (same && h == 0) continue;
        const int first = std::max(0, h);
        const int last = std::min(np - 1, h + np - 1);
        for (int c = first; c <= last; ++c) {
            // Each hit past the bound adds one, so a cell with 5 hits under a bound of 3 adds 2.
            if (++counts[a[c] - b[c - h] + slots - 1] > bound) ++excess;
        }
        for (int c = first; c <= last; ++c) counts[a[c] - b[c - h] + slots - 1] = 0;
    }
    // For one code, shifts h and -h give equal excess, so the sum is even and halving is exact.
    return same ? excess / 2 : excess;
}

// Whether two codes' cross hits stay within the bound at every shift.
bool crossWithin(const std::vector<int>& a, const std::vector<int>& b, int slots, int bound) {
    std::vector<int> counts(static_cast<std::size_t>(2 * slots - 1), 0);
    return crossWithin(a, b, slots, bound, counts);
}

// Shifts of both signs are needed here, as two different codes lack the mirror symmetry that
// autoWithin uses.
bool crossWithin(const std::vector<int>& a, const std::vector<int>& b, int slots, int bound,
                 std::vector<int>& counts) {
    const int np = static_cast<int>(a.size());
    int* const cells = counts.data() + slots - 1;
    for (int h = 1 - np; h <= np - 1; ++h) {
        const int first = std::max(0, h);
        const int last = std::min(np - 1, h + np - 1);
        bool within = true;
        for (int c = first; c <= last; ++c) {
            if (++cells[a[c] - b[c - h]] > bound) within = false;
        }
        for (int c = first; c <= last; ++c) cells[a[c] - b[c - h]] = 0;
        if (!within) return false;
    }
    return true;
}

std::vector<Bits> compatibility(const std::vector<std::vector<int>>& codes,
                                const FamilyBounds& bounds, const Watch& watch, int threads) {
    const int n = static_cast<int>(codes.size());
    const std::size_t words = static_cast<std::size_t>(n + 63) / 64;
    std::vector<Bits> compatible(static_cast<std::size_t>(n), Bits(words, 0));
    // Each pair is compared once, by the row of its first code, then copied
    // into the row of its second code on this thread: a pass over the bits
    // set, where a second parallel loop would start its threads anew.
    try {
        forEachOnThreads(static_cast<std::size_t>(n), threads, [&](std::size_t a, int) {
            // Rows skipped after a halt gain no bits of their own, so their uncompared pairs read
            // as incompatible.
            if (watch.halted(watch.tick())) return;
            std::vector<int> cells(static_cast<std::size_t>(2 * bounds.slots - 1), 0);
            for (int b = static_cast<int>(a) + 1; b < n; ++b) {
                if (crossWithin(codes[a], codes[b], bounds.slots, bounds.maxCross, cells)) {
                    // Row a is written only by the task for a, so no lock is needed; b = 70 sets
                    // bit 6 of word 1.
                    compatible[a][b / 64] |= 1ull << (b % 64);
                }
            }
        });
    } catch (...) {
        watch.rethrowFailure();
        throw;
    }
    for (std::size_t a = 0; a < static_cast<std::size_t>(n); ++a) {
        for (std::size_t w = a / 64; w < words; ++w) {
            for (std::uint64_t bits = compatible[a][w]; bits != 0; bits &= bits - 1) {
                const std::size_t b = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                // Row a may already hold bits mirrored from earlier rows in its first word; only
                // those above a are its own.
                if (b > a) compatible[b][a / 64] |= 1ull << (a % 64);
            }
        }
    }
    return compatible;
}

// For a compatibility row this counts the other codes that fit, as a code's own bit is never set.
int countOf(const Bits& bits) {
    int total = 0;
    for (const std::uint64_t word : bits) total += std::popcount(word);
    return total;
}

}  // namespace hopsim::search::detail
