// The plan of a table: which pairs of two code lists are alike (their
// classes and the symmetries of what a pair computes), the representative
// that computes the figures of each class, and its pieces, numbered the same
// way in every process that builds the plan.
#ifndef HOPSIM_PAIRPLAN_H
#define HOPSIM_PAIRPLAN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "hopcode.h"

namespace hopsim {

// Which codes of a table are alike.  Equal ids hold the same code, whether
// they stand in the row list or the column list; reversed[id] is the id of
// the code whose hops are those of code `id` in reverse column order (same
// period and hops), or -1 when the table holds none.
struct CodeClasses {
    std::vector<int> row;
    std::vector<int> column;
    std::vector<int> reversed;
};

// The classes of two lists of hop codes, compared by their pulses (a column
// without a pulse is one, whatever its hop value).
CodeClasses classesOf(const std::vector<const HopCode*>& rowCodes,
                      const std::vector<const HopCode*>& columnCodes);

// Classes by position only: every row (and column) is a class of its own,
// except that row k and column k are one class when both lists are one.  No
// code has a reversal.
CodeClasses classesByPosition(int rows, int columns, bool oneList);

// The symmetries of a kind of figures: with `swap`, the pair (B, A) has the
// figures of (A, B); with `reversal`, the pair (reversed A, reversed B) has
// the figures of (A, B).
struct PairSymmetries {
    bool swap = false;
    bool reversal = false;
};

// The range of a pair that its pieces split (e.g. its horizontal shifts) and
// what the whole pair costs, in the units of PairPlan::pieceCost.
struct PairWork {
    int first = 0;
    int last = 0;
    long long cost = 1;
};

// A part of the work of pair (i, j): its range first ... last.
struct PairPiece {
    int i;
    int j;
    int first;
    int last;
};

// The pieces of a table, fixed by its classes, symmetries and work alone,
// so every process that builds it gets the same numbering.  Of each class of
// pairs under the symmetries only the first pair in the order of the lines
// (its representative) is cut into pieces; the others report its figures.
// The pieces are numbered representative after representative and derived
// when asked for: the plan keeps a few words per pair and per
// representative, whatever the work of a pair.
class PairPlan {
public:
    // A piece costs about this much at most (pulse pairs, for the hits).
    static constexpr long long pieceCost = 1 << 17;

    // The bytes a plan holds for every pair and for every representative
    // (which at most every pair is), for the budget of a table.
    static constexpr std::uint64_t bytesPerPair = sizeof(std::uint32_t);
    static constexpr std::uint64_t bytesPerRepresentative =
        sizeof(std::uint64_t) + 2 * sizeof(int) + sizeof(PairWork);

    PairPlan(const CodeClasses& classes, PairSymmetries symmetries,
             const std::function<PairWork(int i, int j)>& workOf);

    int rows() const { return rowCount; }
    int columns() const { return columnCount; }
    std::size_t pairs() const { return static_cast<std::size_t>(rowCount) * columnCount; }

    // The representatives, numbered in the order of the lines, and the
    // representative whose figures pair i * columns() + j reports.
    std::size_t representatives() const { return delegates.size(); }
    std::size_t representativeOf(std::size_t pair) const { return source[pair]; }
    bool isRepresentative(std::size_t pair) const { return pairOf(source[pair]) == pair; }
    // The pair (in the order of the lines) of representative r.
    std::size_t pairOf(std::size_t representative) const {
        const Delegate& d = delegates[representative];
        return static_cast<std::size_t>(d.i) * columnCount + d.j;
    }

    // The pieces, representative after representative, each one's range in
    // ascending order; those of representative r are [firstPiece(r), firstPiece(r + 1)).
    std::size_t pieceCount() const { return pieceStart.back(); }
    std::size_t firstPiece(std::size_t representative) const { return pieceStart[representative]; }
    // The representative piece k belongs to.
    std::size_t representativeOfPiece(std::size_t piece) const;
    PairPiece piece(std::size_t k) const;
    long long costOf(std::size_t k) const;

private:
    struct Delegate {
        int i;
        int j;
        PairWork work;
    };
    int rowCount;
    int columnCount;
    std::vector<std::uint32_t> source;
    std::vector<Delegate> delegates;
    std::vector<std::uint64_t> pieceStart;
};

}  // namespace hopsim

#endif
