#include "pairstats.h"

#include <omp.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "hitkernel.h"

namespace {

// The pairs to compute, in the order their lines are written: every pair,
// or with mirrored lists only the pairs with i <= j.
class PairList {
public:
    PairList(int rows, int columns, bool mirrored)
        : rows(rows), columns(columns), mirrored(mirrored) {
        for (int i = 0; i < rows; ++i) {
            for (int j = mirrored ? i : 0; j < columns; ++j) pairs.push_back({i, j});
        }
    }

    std::size_t size() const { return pairs.size(); }
    int row(std::size_t k) const { return pairs[k].i; }
    int column(std::size_t k) const { return pairs[k].j; }

    // The entry whose figures pair (i, j) reports.
    std::size_t entryOf(int i, int j) const {
        if (!mirrored) return static_cast<std::size_t>(i) * columns + j;
        if (j < i) {
            const int swap = i;
            i = j;
            j = swap;
        }
        // Rows 0 ... i-1 hold rows, rows-1, ..., rows-i+1 entries.
        const std::size_t before =
            static_cast<std::size_t>(i) * rows - static_cast<std::size_t>(i) * (i - 1) / 2;
        return before + static_cast<std::size_t>(j - i);
    }

private:
    struct Pair {
        int i;
        int j;
    };
    int rows;
    int columns;
    bool mirrored;
    std::vector<Pair> pairs;
};

}  // namespace

void statsOfEveryPair(const std::vector<const HopCode*>& rowCodes,
                      const std::vector<const HopCode*>& columnCodes,
                      const PairConsumer& consume) {
    const int rows = static_cast<int>(rowCodes.size());
    const int columns = static_cast<int>(columnCodes.size());
    const PairList pairs(rows, columns, rowCodes == columnCodes);
    std::vector<hitkernel::HitFigures> figures(pairs.size());
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[pairs.size()]);
    for (std::size_t k = 0; k < pairs.size(); ++k) done[k].store(false);
    std::atomic<std::size_t> nextPair{0};

    // Claims the next pair not yet taken and computes it; false when every
    // pair has been taken.
    auto computeOne = [&]() {
        const std::size_t k = nextPair.fetch_add(1, std::memory_order_relaxed);
        if (k >= pairs.size()) return false;
        figures[k] = hitkernel::figuresOf(*rowCodes[pairs.row(k)], *columnCodes[pairs.column(k)]);
        done[k].store(true, std::memory_order_release);
        return true;
    };

#pragma omp parallel
    {
        if (omp_get_thread_num() == 0) {
            // The reporting thread writes the lines in order and, while the
            // pair it needs is still being computed elsewhere, computes the
            // next ones itself.
            for (int i = 0; i < rows; ++i) {
                for (int j = 0; j < columns; ++j) {
                    const std::size_t k = pairs.entryOf(i, j);
                    while (!done[k].load(std::memory_order_acquire)) {
                        if (!computeOne()) std::this_thread::yield();
                    }
                    line("progress... (", i, ",", j, ") of (", rows - 1, ",", columns - 1, ")");
                    auto stat = std::make_unique<HitStat>();
                    stat->setMaximum(figures[k].maximum);
                    stat->setSubMaximum(figures[k].subMaximum);
                    stat->setMean(figures[k].mean());
                    consume(i, j, std::move(stat));
                }
            }
        } else {
            while (computeOne()) {
            }
        }
    }
}
