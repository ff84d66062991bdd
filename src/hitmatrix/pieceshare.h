// The share protocol of the pair engine: which pieces of a table this
// process computes and how the figures of the others arrive (all here unless
// a job of several processes says otherwise).  A share sees the table as a
// board it claims stretches of pieces from, posts them to or delivers them
// back to.
#ifndef HOPSIM_PIECESHARE_H
#define HOPSIM_PIECESHARE_H

#include <cstddef>
#include <vector>

#include "pairplan.h"

namespace hopsim {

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

}  // namespace hopsim

#endif
