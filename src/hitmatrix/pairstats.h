// The pair engine: the figures of every ordered pair (row code i, column code
// j) of a table, computed on every core and handed over in the order of a
// sequential run.  What a pair computes is a kind (the hit figures here, a
// correlation maximum elsewhere); which pieces of the table this process
// computes is a share (all of them unless told otherwise).  The plan of the
// pairs is pairplan.h, the share protocol pieceshare.h; here is the run.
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

#include "control.h"
#include "hitkernel.h"
#include "hitmatrix.h"
#include "pairplan.h"
#include "parallel.h"
#include "pieceshare.h"
#include "sizes.h"

namespace hopsim {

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
    // representative, with their bytes (may be empty).  The run takes at
    // most control.threads threads and ends with the Failure of a stop soon
    // after control's flag is raised (the threads stop after their piece).
    TableRun(const PairPlan& plan, PieceShare& share, ErasedKind kind,
             const std::vector<std::pair<std::size_t, const std::byte*>>& known,
             const Control& control = {});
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
    Control control;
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
// hears of every representative that becomes final.  control bounds the
// threads, hears the pairs handed over of all (after each, on the calling
// thread) and stops the table (the Failure of a stop, no pair after it).
template <PairKind Kind, class Consume>
void everyPair(const Kind& kind, const PairPlan& plan, Consume&& consume,
               PieceShare& share = everythingHere(),
               const KnownPairs<typename Kind::Figures>* known = nullptr,
               TableRecord* record = nullptr, const Control& control = {}) {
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
    TableRun run(plan, share, erasedKindOf(kind), knownFigures, control);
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
            if (control.progress) {
                control.progress(static_cast<long long>(pair) + 1,
                                 static_cast<long long>(plan.pairs()));
            }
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
