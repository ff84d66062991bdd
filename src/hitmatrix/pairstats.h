// The pair engine: the figures of every ordered pair (row code i, column code
// j) of a table, computed on every core and handed over in the order of a
// sequential run.  What a pair computes is a kind (the hit figures here, a
// correlation maximum elsewhere); which pieces of the table this process
// computes is a share (all of them unless told otherwise).
#ifndef HOPSIM_PAIRSTATS_H
#define HOPSIM_PAIRSTATS_H

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "hitkernel.h"
#include "hitmatrix.h"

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
// so every process that builds it gets the same list.  Of each class of
// pairs under the symmetries only the first pair in the order of the lines
// (its representative) is cut into pieces; the others report its figures.
class PairPlan {
public:
    // A piece costs about this much at most (pulse pairs, for the hits).
    static constexpr long long pieceCost = 1 << 17;

    PairPlan(const CodeClasses& classes, PairSymmetries symmetries,
             const std::function<PairWork(int i, int j)>& workOf);

    int rows() const { return rowCount; }
    int columns() const { return columnCount; }
    std::size_t pairs() const { return static_cast<std::size_t>(rowCount) * columnCount; }

    // The representatives, numbered in the order of the lines, and the
    // representative whose figures pair i * columns() + j reports.
    std::size_t representatives() const { return representativePair.size(); }
    std::size_t representativeOf(std::size_t pair) const { return source[pair]; }
    bool isRepresentative(std::size_t pair) const {
        return representativePair[source[pair]] == pair;
    }

    // The pieces, representative after representative, each one's range in
    // ascending order; those of representative r are [firstPiece(r), firstPiece(r + 1)).
    std::size_t pieceCount() const { return pieces.size(); }
    const PairPiece& piece(std::size_t k) const { return pieces[k]; }
    long long costOf(std::size_t k) const { return costs[k]; }
    std::size_t firstPiece(std::size_t representative) const { return pieceStart[representative]; }

private:
    int rowCount;
    int columnCount;
    std::vector<std::size_t> source;
    std::vector<std::size_t> representativePair;
    std::vector<std::size_t> pieceStart;
    std::vector<PairPiece> pieces;
    std::vector<long long> costs;
};

// What a share sees of a table while it runs.  The figures of piece k are
// figureBytes() trivially copyable bytes at figuresOf(k).
class PieceBoard {
public:
    virtual const PairPlan& plan() const = 0;
    virtual std::size_t figureBytes() const = 0;
    virtual std::byte* figuresOf(std::size_t piece) = 0;
    virtual bool isDone(std::size_t piece) const = 0;
    // The bytes of a piece computed elsewhere are in place.
    virtual void deliver(std::size_t piece) = 0;
    // Computes, with the other threads, the pieces of this process until
    // every one is done.
    virtual void computeOwnPieces() = 0;
    // Returns once piece k is in place, computing pieces of this process
    // meanwhile (a piece of another process is fetched): a share that sends
    // pieces on as they are done computes between its sendings.
    virtual void await(std::size_t piece) = 0;

protected:
    ~PieceBoard() = default;
};

// Which pieces this process computes, and how the figures of the others
// arrive.  Every call comes on the thread that called the engine.  The
// default computes everything here.
class PieceShare {
public:
    virtual ~PieceShare() = default;
    // Before anything is computed: clear here[k] for each piece k that
    // another process computes (here holds one 1 per piece).
    virtual void assign(const PairPlan& plan, std::vector<char>& here) {
        static_cast<void>(plan);
        static_cast<void>(here);
    }
    // The figures of a piece that is not computed here are needed: deliver
    // it (and any others) before returning.
    virtual void fetch(PieceBoard& board, std::size_t piece) {
        static_cast<void>(board);
        static_cast<void>(piece);
    }
    // Whether this process hands the pairs to the consumer.  When not, the
    // engine computes its own pieces, calls finish and returns.
    virtual bool reports() const { return true; }
    // After the table (after the last pair was consumed, when reporting).
    virtual void finish(PieceBoard& board) { static_cast<void>(board); }
};

// The share of a single process.
PieceShare& everythingHere();

// The threads of a table: at most omp_get_max_threads() (or the limit of
// the calling thread), and no more than the cost of the pieces this process
// computes can keep busy.
int threadsFor(long long cost, std::size_t pieces);

// While it lives, the tables and loops the constructing thread runs use at
// most `most` threads (0: no limit of its own), for a caller that chose its
// own number, as Python does.
class ThreadLimit {
public:
    explicit ThreadLimit(int most);
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;
    ~ThreadLimit();

private:
    int kept;
};

// Calls work(k) once for every k in 0 ... count - 1, on the calling thread
// and as many others as `cost` (in pulse pairs' worth) keeps busy; returns
// when every call has returned, and rethrows the first exception of any.
void forEachInParallel(std::size_t count, long long cost,
                       const std::function<void(std::size_t k)>& work);

// Runs the pieces of a plan on the threads; each piece is computed once by
// compute(k), on any thread.
class PieceRun final : public PieceBoard {
public:
    PieceRun(const PairPlan& plan, PieceShare& share, std::byte* figures, std::size_t figureBytes,
             std::function<void(std::size_t piece)> compute);
    PieceRun(const PieceRun&) = delete;
    PieceRun& operator=(const PieceRun&) = delete;
    // Stops the threads (after their current piece) and waits for them.
    ~PieceRun();

    // Returns once the figures of piece k are in place, computing pieces of
    // this process meanwhile; rethrows what a thread computing a piece threw.
    void await(std::size_t piece) override;

    const PairPlan& plan() const override { return table; }
    std::size_t figureBytes() const override { return bytes; }
    std::byte* figuresOf(std::size_t piece) override { return figures + piece * bytes; }
    bool isDone(std::size_t piece) const override;
    void deliver(std::size_t piece) override;
    void computeOwnPieces() override;

private:
    bool computeNext();
    void stop();
    void rethrowFailure();

    struct State;
    const PairPlan& table;
    PieceShare& share;
    std::byte* figures;
    std::size_t bytes;
    std::function<void(std::size_t)> compute;
    std::unique_ptr<State> state;
};

// What a pair computes: trivially copyable figures of a piece, merged in
// the order of the pieces (the first piece's figures, then each next one).
template <class Kind>
concept PairKind = std::is_trivially_copyable_v<typename Kind::Figures> &&
    std::default_initializable<typename Kind::Figures> &&
    requires(const Kind& kind, const PairPiece& piece, int i, int j, typename Kind::Figures& into,
             const typename Kind::Figures& part) {
    { kind.workOf(i, j) } -> std::same_as<PairWork>;
    { kind.compute(piece) } -> std::same_as<typename Kind::Figures>;
    kind.merge(into, part);
};

// For i over the rows (outer) and j over the columns (inner), in that order,
// hands the figures of pair (i, j) to consume(i, j, figures) on the calling
// thread, each as soon as it and every pair before it are done.
template <PairKind Kind, class Consume>
void everyPair(const Kind& kind, const PairPlan& plan, Consume&& consume,
               PieceShare& share = everythingHere()) {
    using Figures = typename Kind::Figures;
    std::vector<Figures> pieces(plan.pieceCount());
    PieceRun run(plan, share, reinterpret_cast<std::byte*>(pieces.data()), sizeof(Figures),
                 [&](std::size_t k) { pieces[k] = kind.compute(plan.piece(k)); });
    if (!share.reports()) {
        run.computeOwnPieces();
        share.finish(run);
        return;
    }
    std::vector<Figures> merged(plan.representatives());
    std::size_t pair = 0;
    for (int i = 0; i < plan.rows(); ++i) {
        for (int j = 0; j < plan.columns(); ++j, ++pair) {
            const std::size_t representative = plan.representativeOf(pair);
            if (plan.isRepresentative(pair)) {
                const std::size_t first = plan.firstPiece(representative);
                const std::size_t end = plan.firstPiece(representative + 1);
                for (std::size_t k = first; k < end; ++k) {
                    run.await(k);
                    if (k == first) {
                        merged[representative] = pieces[k];
                    } else {
                        kind.merge(merged[representative], pieces[k]);
                    }
                }
            }
            consume(i, j, static_cast<const Figures&>(merged[representative]));
        }
    }
    share.finish(run);
}

// The hit figures of a pair of hop codes, cut by horizontal shifts.  With
// periodic, the time shift is taken modulo the pair's common period; the
// swapped and the mirrored pair still hold the same counts (the matrix
// reflected, its time shifts taken modulo the period).
struct HitKind {
    using Figures = hitkernel::HitFigures;
    static constexpr PairSymmetries symmetries{true, true};

    const std::vector<const HopCode*>& rowCodes;
    const std::vector<const HopCode*>& columnCodes;
    bool periodic = false;

    PairWork workOf(int i, int j) const;
    Figures compute(const PairPiece& piece) const;
    void merge(Figures& into, const Figures& part) const { into.merge(part); }
};

// Receives the figures of pair (row code i, column code j), which it owns.
using PairConsumer = std::function<void(int i, int j, std::unique_ptr<HitStat> stat)>;

// For i over the row codes (outer) and j over the column codes (inner), in
// that order: writes "progress... (i,j) of (rows-1,columns-1)" and hands the
// figures of (row code i, column code j) to consume.  A pair whose swapped
// pair (j, i) or mirrored pair (reversed i, reversed j) came before takes
// its figures: the hit matrix of the swapped pair is the point reflection of
// that of (i, j), the matrix of the mirrored pair its reflection along the
// horizontal shift, so all hold the same counts.  The codes' sizes are
// checked before any thread starts; a failure in a thread (memory, or one
// thrown by consume) stops the others and is rethrown here, and no further
// line is written.
void statsOfEveryPair(const std::vector<const HopCode*>& rowCodes,
                      const std::vector<const HopCode*>& columnCodes, const PairConsumer& consume,
                      PieceShare& share = everythingHere());

}  // namespace hopsim

#endif
