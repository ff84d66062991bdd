// The pair engine: the figures of every ordered pair (row code i, column code
// j) of a table, computed on every core and handed over in the order of a
// sequential run.  What a pair computes is a kind (the hit figures here, a
// correlation maximum elsewhere); which pieces of the table this process
// computes is a share (all of them unless told otherwise).
//
// What a table holds grows with its pairs, not with its work: the pieces of
// a pair are derived from its work when they are claimed, and the figures of
// a piece are folded into those of its pair as soon as it is done.
#ifndef HOPSIM_PAIRSTATS_H
#define HOPSIM_PAIRSTATS_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "hitkernel.h"
#include "hitmatrix.h"
#include "parallel.h"
#include "sizes.h"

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

// The pieces from first to end - 1, in the numbering of a plan.
struct PieceStretch {
    std::size_t first = 0;
    std::size_t end = 0;
};

// What a share sees of a table while it runs.  Figures travel as
// figureBytes() trivially copyable bytes per representative.
class PieceBoard {
public:
    virtual const PairPlan& plan() const = 0;
    virtual std::size_t figureBytes() const = 0;
    // The process that reports: takes the next pieces no thread has taken,
    // worth about `cost` together (one piece at least), skipping those whose
    // figures are known; false when none is left.
    virtual bool claim(long long cost, PieceStretch& stretch) = 0;
    // The process that reports: about what the pieces no thread has taken
    // cost together (in the units of PairPlan::pieceCost).
    virtual long long unclaimedCost() const = 0;
    // The process that reports: folds the figures of a stretch computed
    // elsewhere into the table, as takeFinished laid them out.
    virtual void deliver(const PieceStretch& stretch, const std::byte* figures) = 0;
    // Any other process: hands a stretch to the threads of this process,
    // which compute its pieces (after those of the stretches posted before)
    // and fold, representative after representative of those it touches,
    // the figures of its pieces in the stretch.
    virtual void post(const PieceStretch& stretch) = 0;
    // Computes one piece of a posted stretch on the calling thread; false
    // when none is left to take.
    virtual bool computeOne() = 0;
    // The first posted stretch, once all its pieces are done: its figures
    // as deliver takes them, and true.  With `wait`, waits for it (unless
    // none is posted).  Rethrows what a thread computing a piece threw.
    virtual bool takeFinished(PieceStretch& stretch, std::vector<std::byte>& figures,
                              bool wait) = 0;
    // The stretches posted and not yet taken back.
    virtual std::size_t posted() const = 0;

protected:
    ~PieceBoard() = default;
};

// Which pieces this process computes, and how the figures of the others
// arrive.  Every call comes on the thread that called the engine.  The
// default computes everything here.
class PieceShare {
public:
    virtual ~PieceShare() = default;
    // Whether this process hands the pairs to the consumer.  When not, the
    // engine calls work and finish and returns.
    virtual bool reports() const { return true; }
    // Whether pieces may be computed elsewhere: the reporting thread then
    // serves the share while it waits, instead of sleeping.
    virtual bool shared() const { return false; }
    // The reporting process, now and then while the table runs: hand out
    // stretches to the others and deliver what came back.
    virtual void serve(PieceBoard& board) { static_cast<void>(board); }
    // Any other process: compute the stretches it is handed until none is
    // left.
    virtual void work(PieceBoard& board) { static_cast<void>(board); }
    // After the table (after the last pair was consumed, when reporting).
    virtual void finish(PieceBoard& board) { static_cast<void>(board); }
};

// The share of a single process.
PieceShare& everythingHere();

// What a kind does, without its type: computes piece k into figures, folds
// part into into.
struct ErasedKind {
    std::size_t bytes;
    std::function<void(const PairPiece& piece, std::byte* figures)> compute;
    std::function<void(std::byte* into, const std::byte* part)> merge;
};

// The figures a table starts with: those of the first pairs in the order of
// the lines (a run resumed after an interruption), and those of any later
// representative pairs, by pair.  Only what is missing is computed.
template <class Figures>
struct KnownPairs {
    std::vector<Figures> prefix;
    std::vector<std::pair<std::size_t, Figures>> representatives;
};

struct LocalStretch;

// Runs the pieces of a plan on the threads and hands over each pair's
// figures in order (see everyPair): the untyped heart of the engine.
class TableRun final : public PieceBoard {
public:
    // known: the figures of representatives known before the start, by
    // representative, with their bytes (may be empty).
    TableRun(const PairPlan& plan, PieceShare& share, ErasedKind kind,
             const std::vector<std::pair<std::size_t, const std::byte*>>& known);
    TableRun(const TableRun&) = delete;
    TableRun& operator=(const TableRun&) = delete;
    // Stops the threads (after their current piece) and waits for them.
    ~TableRun();

    // The reporting process: returns the figures of representative r once
    // they are complete, computing pieces meanwhile; rethrows what a thread
    // computing a piece threw.
    const std::byte* await(std::size_t representative);
    // Runs the table without reporting it (a share that does not report).
    void workElsewhere();
    void finish();

    const PairPlan& plan() const override { return table; }
    std::size_t figureBytes() const override { return kind.bytes; }
    bool claim(long long cost, PieceStretch& stretch) override;
    long long unclaimedCost() const override;
    void deliver(const PieceStretch& stretch, const std::byte* figures) override;
    void post(const PieceStretch& stretch) override;
    bool computeOne() override;
    bool takeFinished(PieceStretch& stretch, std::vector<std::byte>& figures, bool wait) override;
    std::size_t posted() const override;
    // A stretch posted, computed with the threads and taken back.
    void computeStretch(const PieceStretch& stretch, std::vector<std::byte>& figures);

    // The bytes a run holds for each representative of the table that
    // reports it, for the budget of a table.
    static constexpr std::uint64_t bytesPerRepresentative = sizeof(std::uint32_t);

private:
    struct State;
    bool computeNext();
    bool computeFromStretch(LocalStretch& stretch);
    LocalStretch* openStretch();
    void serveStretches();
    void noteFailure();
    void computePiece(std::size_t piece);
    void fold(std::size_t representative, const std::byte* part, std::uint32_t pieces);
    void startThreads(long long cost, std::size_t pieces);
    void stop();
    void rethrowFailure();

    const PairPlan& table;
    PieceShare& share;
    ErasedKind kind;
    std::unique_ptr<State> state;
};

// What a pair computes: trivially copyable figures of a piece, merged into
// those of the pair.  The merge must give the same figures whatever the
// order of the pieces (the pieces of a pair complete on any thread, in any
// order).
template <class Kind>
concept PairKind = std::is_trivially_copyable_v<typename Kind::Figures> &&
    std::default_initializable<typename Kind::Figures> &&
    requires(const Kind& kind, const PairPiece& piece, int i, int j, typename Kind::Figures& into,
             const typename Kind::Figures& part) {
    { kind.workOf(i, j) } -> std::same_as<PairWork>;
    { kind.compute(piece) } -> std::same_as<typename Kind::Figures>;
    kind.merge(into, part);
};

// The kind without its type; it refers to kind, which must outlive it.
template <PairKind Kind>
ErasedKind erasedKindOf(const Kind& kind) {
    using Figures = typename Kind::Figures;
    return {sizeof(Figures),
            [&kind](const PairPiece& piece, std::byte* figures) {
                const Figures part = kind.compute(piece);
                std::memcpy(figures, &part, sizeof part);
            },
            [&kind](std::byte* into, const std::byte* part) {
                Figures whole;
                Figures other;
                std::memcpy(&whole, into, sizeof whole);
                std::memcpy(&other, part, sizeof other);
                kind.merge(whole, other);
                std::memcpy(into, &whole, sizeof whole);
            }};
}

// What a table's size is, as a record of its figures kept elsewhere checks
// it against the table it recorded.
struct TableShape {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::size_t representatives = 0;
    std::size_t figureBytes = 0;
};

// A record of a table's finished figures kept beside the run (a checkpoint
// on disk), so that a table stopped part way resumes where it stopped.  The
// figures of the representatives 0 ... count - 1 (in the order of the lines)
// are final once the table has handed over the pair of the last of them.
class TableRecord {
public:
    // Where a table's figures go: room for those of every representative
    // (figureBytes each), held by the record, the first `known` of them
    // already those it knows of this table.
    struct Room {
        std::byte* figures = nullptr;
        std::size_t known = 0;
    };

    virtual ~TableRecord() = default;
    // Before anything is computed.  The engine writes the final figures of
    // every later representative into the room, and the record may read the
    // final ones from another thread, until end().  A process that does not
    // report the table neither reads nor writes the room (it may be empty).
    virtual Room begin(const TableShape& shape) = 0;
    // The figures of the first `count` representatives are final.
    virtual void advance(std::size_t count) = 0;
    // The table is over (or abandoned by a failure): the room is the
    // record's alone again.
    virtual void end() = 0;
};

// For i over the rows (outer) and j over the columns (inner), in that order,
// hands the figures of pair (i, j) to consume(i, j, figures) on the calling
// thread, each as soon as it and every pair before it are done.  A run with
// known figures hands those over as they stand and computes the rest.  A
// record given here supplies the figures of the first representatives and
// hears of every representative that becomes final.
template <PairKind Kind, class Consume>
void everyPair(const Kind& kind, const PairPlan& plan, Consume&& consume,
               PieceShare& share = everythingHere(),
               const KnownPairs<typename Kind::Figures>* known = nullptr,
               TableRecord* record = nullptr) {
    using Figures = typename Kind::Figures;
    std::vector<std::pair<std::size_t, const std::byte*>> knownFigures;
    // The final figures of the representatives, in the record's room.
    std::byte* finals = nullptr;
    std::size_t recorded = 0;
    if (record != nullptr) {
        const TableRecord::Room room = record->begin({static_cast<std::size_t>(plan.rows()),
                                                      static_cast<std::size_t>(plan.columns()),
                                                      plan.representatives(), sizeof(Figures)});
        if (share.reports()) {
            finals = room.figures;
            recorded = std::min(room.known, plan.representatives());
            for (std::size_t r = 0; r < recorded; ++r) {
                knownFigures.emplace_back(r, finals + r * sizeof(Figures));
            }
        }
    }
    struct Ending {
        TableRecord* record;
        ~Ending() {
            if (record != nullptr) record->end();
        }
    } ending{record};
    if (known != nullptr) {
        const std::size_t prefix = std::min(known->prefix.size(), plan.pairs());
        for (std::size_t pair = 0; pair < prefix; ++pair) {
            if (plan.isRepresentative(pair)) {
                knownFigures.emplace_back(plan.representativeOf(pair),
                                          reinterpret_cast<const std::byte*>(&known->prefix[pair]));
            }
        }
        for (const auto& [pair, figures] : known->representatives) {
            if (pair < plan.pairs() && plan.isRepresentative(pair)) {
                knownFigures.emplace_back(plan.representativeOf(pair),
                                          reinterpret_cast<const std::byte*>(&figures));
            }
        }
    }
    TableRun run(plan, share, erasedKindOf(kind), knownFigures);
    if (!share.reports()) {
        // The pairs go by with default figures: the caller's steps after
        // each pair are the same on every process.
        run.workElsewhere();
        const Figures none{};
        for (int i = 0; i < plan.rows(); ++i) {
            for (int j = 0; j < plan.columns(); ++j) consume(i, j, none);
        }
        return;
    }
    std::size_t pair = 0;
    Figures figures;
    for (int i = 0; i < plan.rows(); ++i) {
        for (int j = 0; j < plan.columns(); ++j, ++pair) {
            const std::size_t representative = plan.representativeOf(pair);
            std::memcpy(&figures, run.await(representative), sizeof figures);
            if (finals != nullptr && representative >= recorded && plan.isRepresentative(pair)) {
                std::memcpy(finals + representative * sizeof figures, &figures, sizeof figures);
                record->advance(representative + 1);
            }
            consume(i, j, static_cast<const Figures&>(figures));
        }
    }
    run.finish();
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

}  // namespace hopsim

#endif
