// The share of the pieces of every table among the processes of a job.
#include "tableshare.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "clusterjob.h"
#include "pairstats.h"

namespace hopsim::cluster {

namespace {

// The pieces of a table handed out on demand: the console's process keeps
// the table's queue (its own threads take pieces from it one at a time),
// every other process asks it for a stretch worth a few milliseconds of its
// threads' work, computes it and sends back the figures of the
// representatives it touched, folded.  A process slowed by other work
// simply asks less often.  Only the console holds the figures; the others
// go through the rest of the table silently with default figures (no choice
// of the dialogue depends on a figure).
class JobShare final : public PieceShare {
public:
    bool reports() const override { return ownsConsole(); }
    bool shared() const override { return true; }

    void serve(PieceBoard& board) override {
        openTable();
        for (bool busy = true; busy;) {
            busy = false;
            handOnInterruptions();
            int arrived = 0;
            MPI_Status status;
            MPI_Iprobe(MPI_ANY_SOURCE, tag(resultTag), MPI_COMM_WORLD, &arrived, &status);
            if (arrived) {
                receiveFigures(board, status);
                busy = true;
            }
            MPI_Iprobe(MPI_ANY_SOURCE, tag(requestTag), MPI_COMM_WORLD, &arrived, &status);
            if (arrived) {
                grant(board, status.MPI_SOURCE);
                busy = true;
            }
        }
        completeSends(false);
    }

    void work(PieceBoard& board) override {
        openTable();
        completeSends(true);
        // A stretch keeps this process's threads busy for a few
        // milliseconds; while one is computed the next is asked for, so that
        // the threads go from one to the next without waiting for the
        // console, and no more, so that the pieces stay with whoever is free.
        const long long wanted = static_cast<long long>(runThreads()) * 8 * PairPlan::pieceCost;
        std::deque<Grant> grants;
        bool ended = false;
        std::vector<std::byte> figures;
        while (!ended || !grants.empty() || board.posted() != 0) {
            handOnInterruptions();
            bool progressed = false;
            while (!grants.empty()) {
                int arrived = 0;
                MPI_Test(&grants.front().receiving, &arrived, MPI_STATUS_IGNORE);
                if (!arrived) break;
                const Grant grant = grants.front();
                grants.pop_front();
                progressed = true;
                if (grant.bounds[1] <= grant.bounds[0]) {
                    if (!ended) {
                        // The console counts `inFlight` empty answers from
                        // every process; those still asked for are empty too.
                        ended = true;
                        for (std::size_t k = 1 + grants.size(); k < inFlight; ++k) {
                            ask(grants, wanted);
                        }
                    }
                    continue;
                }
                board.post({grant.bounds[0], grant.bounds[1]});
            }
            PieceStretch done;
            while (board.takeFinished(done, figures, false)) {
                sendFigures(done, figures);
                progressed = true;
            }
            // What this process holds, asked for or being computed, stays
            // within `inFlight` stretches: the others take the rest.
            while (!ended && grants.size() + board.posted() < inFlight) ask(grants, wanted);
            completeSends(false);
            if (!progressed && !board.computeOne()) {
                // Nothing to compute here: the threads finish theirs, the
                // console answers.
                if (board.posted() != 0 && grants.empty()) {
                    if (board.takeFinished(done, figures, true)) sendFigures(done, figures);
                } else {
                    std::this_thread::yield();
                }
            }
        }
        // The last figures leave now: a send goes on only while this
        // process calls MPI, and what follows (the rest of the table and its
        // reports, silently) takes as long as the console's end of the table.
        completeSends(true);
    }

    void finish(PieceBoard& board) override {
        if (ownsConsole()) {
            openTable();
            // Every other process asks as often as it asks ahead and learns
            // each time that nothing is left.
            const long long endings = static_cast<long long>(inFlight) * (processCount() - 1);
            while (ended < endings) {
                serve(board);
                if (ended < endings) std::this_thread::yield();
            }
            completeSends(true);
        }
        open = false;
    }

    // The figures still on their way have left.
    void completeSending() { completeSends(true); }

private:
    enum Kind { requestTag = 0, grantTag = 1, resultTag = 2 };

    // A table has tags of its own: a process may ask for the next table's
    // pieces while the console still writes this one's.
    void openTable() {
        if (open) return;
        open = true;
        ended = 0;
        tagBase = 1 + (tables++ % tablesInTurn) * 3;
    }
    int tag(Kind kind) const { return tagBase + kind; }

    // A stretch asked for and the console's answer on its way: the bounds
    // of the stretch, empty when nothing is left.
    struct Grant {
        std::uint64_t bounds[2] = {0, 0};
        MPI_Request receiving;
    };

    // Asks the console for a stretch worth `cost`; answers arrive in the
    // order of the questions.
    void ask(std::deque<Grant>& grants, long long cost) {
        std::vector<std::byte>& message = outgoing.emplace_back(sizeof cost);
        std::memcpy(message.data(), &cost, sizeof cost);
        MPI_Request& sending = sends.emplace_back();
        MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_BYTE, consoleRank,
                  tag(requestTag), MPI_COMM_WORLD, &sending);
        Grant& grant = grants.emplace_back();
        MPI_Irecv(grant.bounds, 2, MPI_UINT64_T, consoleRank, tag(grantTag), MPI_COMM_WORLD,
                  &grant.receiving);
    }

    void sendFigures(const PieceStretch& stretch, const std::vector<std::byte>& figures) {
        const std::uint64_t bounds[2] = {stretch.first, stretch.end};
        std::vector<std::byte>& message = outgoing.emplace_back(sizeof bounds + figures.size());
        std::memcpy(message.data(), bounds, sizeof bounds);
        std::memcpy(message.data() + sizeof bounds, figures.data(), figures.size());
        MPI_Request& sending = sends.emplace_back();
        MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_BYTE, consoleRank,
                  tag(resultTag), MPI_COMM_WORLD, &sending);
    }

    // The console: hands the next stretch worth the asked cost, or an
    // empty one when none is left.
    void grant(PieceBoard& board, int source) {
        long long cost = 0;
        MPI_Recv(&cost, static_cast<int>(sizeof cost), MPI_BYTE, source, tag(requestTag),
                 MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        // Near the end of a table the stretches shrink, so that all
        // processes finish together: each takes at most its part of half of
        // what is left.
        const long long part = board.unclaimedCost() / (2LL * processCount());
        cost = std::max(std::min(cost, part), 1LL);
        PieceStretch stretch;
        if (!board.claim(cost, stretch)) {
            stretch = {};
            ++ended;
        }
        std::vector<std::byte>& message = outgoing.emplace_back(2 * sizeof(std::uint64_t));
        const std::uint64_t bounds[2] = {stretch.first, stretch.end};
        std::memcpy(message.data(), bounds, sizeof bounds);
        MPI_Request& sending = sends.emplace_back();
        MPI_Isend(message.data(), 2, MPI_UINT64_T, source, tag(grantTag), MPI_COMM_WORLD, &sending);
    }

    void receiveFigures(PieceBoard& board, const MPI_Status& status) {
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        incoming.resize(static_cast<std::size_t>(size));
        MPI_Recv(incoming.data(), size, MPI_BYTE, status.MPI_SOURCE, tag(resultTag), MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        std::uint64_t bounds[2];
        std::memcpy(bounds, incoming.data(), sizeof bounds);
        board.deliver({bounds[0], bounds[1]}, incoming.data() + sizeof bounds);
    }

    // Releases the buffers of the sends that are done (all of them, waiting
    // when `all`); the buffers leave in the order they were sent.
    void completeSends(bool all) {
        while (!sends.empty()) {
            if (all) {
                awaitQuietly(sends.front());
            } else {
                int done = 0;
                MPI_Test(&sends.front(), &done, MPI_STATUS_IGNORE);
                if (!done) break;
            }
            sends.pop_front();
            outgoing.pop_front();
        }
    }

    // The stretches a process asks for ahead.
    static constexpr std::size_t inFlight = 2;
    // Tags 1 ... 3 x tablesInTurn, in turn, below interruptionTag; MPI
    // allows 32767 at least.
    static constexpr int tablesInTurn = 10000;
    int tables = 0;
    int tagBase = 1;
    bool open = false;
    int ended = 0;
    std::vector<std::byte> incoming;
    std::deque<std::vector<std::byte>> outgoing;
    std::deque<MPI_Request> sends;
};

JobShare jobShare;

}  // namespace

PieceShare& tableShare() {
    if (processCount() == 1) return everythingHere();
    return jobShare;
}

void completeTableSending() { jobShare.completeSending(); }

}  // namespace hopsim::cluster
