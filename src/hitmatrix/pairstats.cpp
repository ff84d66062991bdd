#include "pairstats.h"

#include <omp.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "hitkernel.h"
#include "sizes.h"

namespace hopsim {

namespace {

// A long pair is cut into ranges of horizontal shifts of about this many
// pulse pairs, so that a few long pairs still keep every core busy: a piece
// is long enough that claiming it costs little beside walking it, and short
// enough that the last pieces of a table share out evenly over the cores.
constexpr long long pulsePairsPerPiece = 1 << 17;

// The pairs to compute, in the order their lines are written (every pair,
// or with mirrored lists only the pairs with i <= j), each cut into pieces
// of horizontal shifts.
class PairPieces {
public:
    PairPieces(const std::vector<const HopCode*>& rowCodes,
               const std::vector<const HopCode*>& columnCodes, bool mirrored)
        : rows(static_cast<int>(rowCodes.size())), columns(static_cast<int>(columnCodes.size())),
          mirrored(mirrored) {
        for (int i = 0; i < rows; ++i) {
            for (int j = mirrored ? i : 0; j < columns; ++j) {
                const int npA = rowCodes[i]->tellPeriod();
                const int npB = columnCodes[j]->tellPeriod();
                const long long work = static_cast<long long>(npA) * npB;
                const int shifts = npA + npB - 1 > 0 ? npA + npB - 1 : 1;
                long long count = (work + pulsePairsPerPiece - 1) / pulsePairsPerPiece;
                if (count < 1) count = 1;
                if (count > shifts) count = shifts;
                pairFirstPiece.push_back(pieces.size());
                for (long long k = 0; k < count; ++k) {
                    const int first = 1 - npB + static_cast<int>(shifts * k / count);
                    const int last = 1 - npB + static_cast<int>(shifts * (k + 1) / count) - 1;
                    pieces.push_back({i, j, first, last});
                }
            }
        }
        pairFirstPiece.push_back(pieces.size());
    }

    struct Piece {
        int i;
        int j;
        int firstShift;
        int lastShift;
    };

    std::size_t size() const { return pieces.size(); }
    const Piece& operator[](std::size_t k) const { return pieces[k]; }

    // The pieces [first, end) whose figures pair (i, j) reports.
    std::size_t firstPieceOf(int i, int j) const { return pairFirstPiece[entryOf(i, j)]; }
    std::size_t endPieceOf(int i, int j) const { return pairFirstPiece[entryOf(i, j) + 1]; }

private:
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

    int rows;
    int columns;
    bool mirrored;
    std::vector<Piece> pieces;
    std::vector<std::size_t> pairFirstPiece;
};

// The first exception of any thread of a parallel region, kept to be rethrown
// on the calling thread once the region has ended: an exception must not
// leave the thread that threw it.
class FirstFailure {
public:
    // Runs f and keeps what it throws.
    template <class Work>
    void run(Work&& work) noexcept {
        try {
            work();
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            failed.store(true, std::memory_order_release);
        }
    }

    bool happened() const { return failed.load(std::memory_order_acquire); }

    void rethrow() const {
        if (failure) std::rethrow_exception(failure);
    }

private:
    std::mutex mutex;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
};

}  // namespace

void statsOfEveryPair(const std::vector<const HopCode*>& rowCodes,
                      const std::vector<const HopCode*>& columnCodes, const PairConsumer& consume) {
    const int rows = static_cast<int>(rowCodes.size());
    const int columns = static_cast<int>(columnCodes.size());
    // At least one piece per pair, each with its place, its figures and its
    // flag: refused before any is laid out when the run cannot hold them.
    requireAffordable(
        sizeProduct(sizeProduct(rowCodes.size(), columnCodes.size()),
                    sizeof(PairPieces::Piece) + sizeof(std::size_t) +
                        sizeof(hitkernel::HitFigures) + sizeof(std::atomic<bool>)),
        "the pieces of " + std::to_string(rows) + " x " + std::to_string(columns) + " pairs");
    const PairPieces pieces(rowCodes, columnCodes, rowCodes == columnCodes);
    std::vector<hitkernel::HitFigures> figures(pieces.size());
    std::vector<std::atomic<bool>> done(pieces.size());
    for (std::atomic<bool>& pieceDone : done) pieceDone.store(false);
    std::atomic<std::size_t> nextPiece{0};

    FirstFailure failure;

    // Claims the next piece not yet taken and computes it; false when every
    // piece has been taken or a thread has failed.  A failed piece counts as
    // done, so that nobody waits for it.
    auto computeOne = [&]() {
        if (failure.happened()) return false;
        const std::size_t k = nextPiece.fetch_add(1, std::memory_order_relaxed);
        if (k >= pieces.size()) return false;
        failure.run([&] {
            const PairPieces::Piece& piece = pieces[k];
            figures[k] = hitkernel::figuresOf(*rowCodes[piece.i], *columnCodes[piece.j],
                                              piece.firstShift, piece.lastShift);
        });
        done[k].store(true, std::memory_order_release);
        return true;
    };

#pragma omp parallel
    {
        if (omp_get_thread_num() == 0) {
            // The reporting thread writes the lines in order and, while the
            // pair it needs is still being computed elsewhere, computes the
            // next pieces itself.
            failure.run([&] {
                for (int i = 0; i < rows; ++i) {
                    for (int j = 0; j < columns; ++j) {
                        hitkernel::HitFigures pair;
                        for (std::size_t k = pieces.firstPieceOf(i, j); k < pieces.endPieceOf(i, j);
                             ++k) {
                            while (!done[k].load(std::memory_order_acquire)) {
                                if (failure.happened()) return;
                                if (!computeOne()) std::this_thread::yield();
                            }
                            pair.merge(figures[k]);
                        }
                        if (failure.happened()) return;
                        line("progress... (", i, ",", j, ") of (", rows - 1, ",", columns - 1, ")");
                        consume(i, j, hitkernel::statOf(pair));
                    }
                }
            });
        } else {
            while (computeOne()) {
            }
        }
    }
    failure.rethrow();
}

}  // namespace hopsim
