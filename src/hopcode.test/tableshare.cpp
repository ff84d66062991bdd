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
#include "pieceowners.h"

namespace hopsim::cluster {

namespace {

// The pieces of a table shared among the processes (piecesOfEachProcess).
// Only the console needs the figures: the others send theirs and go through
// the rest of the table with the default figures of the pieces they did not
// compute, silently (no choice of the dialogue depends on a figure).
class JobShare final : public PieceShare {
public:
    void assign(const PairPlan& plan, std::vector<char>& here) override {
        piecesOf = piecesOfEachProcess(plan, processCount(), consoleCostPerPair);
        std::fill(here.begin(), here.end(), 0);
        for (std::size_t k : piecesOf[static_cast<std::size_t>(ownRank())]) here[k] = 1;
        // A process may send the next table's figures while the console still
        // writes this one's: each table has a tag of its own.
        tag = 1 + tables++ % tagsInTurn;
        exchanged = false;
        next = 0;
    }

    void fetch(PieceBoard& board, std::size_t piece) override {
        if (ownsConsole()) {
            receiveUntil(board, piece);
        } else {
            exchange(board);
        }
    }

    void finish(PieceBoard& board) override {
        if (!ownsConsole() && !exchanged) exchange(board);
    }

    // The figures still on their way to the console have left.
    void completeSending() {
        for (MPI_Request& request : sending) awaitQuietly(request);
        sending.clear();
        batches.clear();
    }

private:
    // The console: takes the figures the others send until piece is in
    // place, and computes its own pieces while none arrive.
    void receiveUntil(PieceBoard& board, std::size_t piece) {
        const std::vector<std::size_t>& own = piecesOf[consoleRank];
        while (!board.isDone(piece)) {
            if (receiveOne(board)) continue;
            while (next < own.size() && board.isDone(own[next])) ++next;
            if (next < own.size()) {
                board.await(own[next]);
            } else {
                std::this_thread::yield();
            }
        }
    }

    // One batch of figures of this table, when one has come: its first int64
    // is the position of its first piece among the sender's pieces.
    bool receiveOne(PieceBoard& board) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, tag, MPI_COMM_WORLD, &arrived, &status);
        if (!arrived) return false;
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        incoming.resize(static_cast<std::size_t>(size));
        MPI_Recv(incoming.data(), size, MPI_BYTE, status.MPI_SOURCE, tag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        std::uint64_t first = 0;
        std::memcpy(&first, incoming.data(), sizeof first);
        const std::size_t bytes = board.figureBytes();
        const std::size_t count = (incoming.size() - sizeof first) / bytes;
        const std::vector<std::size_t>& sent =
            piecesOf[static_cast<std::size_t>(status.MPI_SOURCE)];
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t k = sent[first + n];
            std::memcpy(board.figuresOf(k), incoming.data() + sizeof first + n * bytes, bytes);
            board.deliver(k);
        }
        return true;
    }

    // Any other process: computes its pieces and sends the console those
    // done every few milliseconds; the others' pieces keep their default
    // figures.
    void exchange(PieceBoard& board) {
        completeSending();
        const std::vector<std::size_t>& own = piecesOf[static_cast<std::size_t>(ownRank())];
        std::size_t sent = 0;
        auto lastSent = std::chrono::steady_clock::now();
        for (std::size_t n = 0; n < own.size(); ++n) {
            board.await(own[n]);
            const auto now = std::chrono::steady_clock::now();
            if (now - lastSent >= sendingInterval) {
                send(board, sent, n + 1);
                sent = n + 1;
                lastSent = now;
            }
        }
        send(board, sent, own.size());
        // The last figures leave now: a send goes on only while this process
        // calls MPI, and what follows (the rest of the table and its reports,
        // silently) takes as long as the console's end of the table, which
        // would wait for them meanwhile.
        completeSending();
        for (std::size_t k = 0; k < board.plan().pieceCount(); ++k) {
            if (!board.isDone(k)) board.deliver(k);
        }
        exchanged = true;
    }

    // Own pieces [from, to) to the console.
    void send(PieceBoard& board, std::size_t from, std::size_t to) {
        if (to == from) return;
        const std::vector<std::size_t>& own = piecesOf[static_cast<std::size_t>(ownRank())];
        const std::size_t bytes = board.figureBytes();
        std::vector<std::byte>& batch = batches.emplace_back();
        const std::uint64_t first = from;
        batch.resize(sizeof first + (to - from) * bytes);
        std::memcpy(batch.data(), &first, sizeof first);
        for (std::size_t n = from; n < to; ++n) {
            std::memcpy(batch.data() + sizeof first + (n - from) * bytes, board.figuresOf(own[n]),
                        bytes);
        }
        MPI_Request& request = sending.emplace_back();
        MPI_Isend(batch.data(), static_cast<int>(batch.size()), MPI_BYTE, consoleRank, tag,
                  MPI_COMM_WORLD, &request);
    }

    // What the console spends on one pair (its progress line, taking its
    // figures), in pulse pairs of the hit kernel: about a microsecond.
    static constexpr long long consoleCostPerPair = 512;
    static constexpr auto sendingInterval = std::chrono::milliseconds(2);
    // Tags 1 ... tagsInTurn, in turn; MPI allows 32767 at least.
    static constexpr int tagsInTurn = 32000;
    std::vector<std::vector<std::size_t>> piecesOf;
    int tables = 0;
    int tag = 1;
    bool exchanged = false;
    // The console's first own piece that may not be done yet.
    std::size_t next = 0;
    std::vector<std::byte> incoming;
    std::deque<std::vector<std::byte>> batches;
    std::deque<MPI_Request> sending;
};

JobShare jobShare;

}  // namespace

PieceShare& tableShare() {
    if (processCount() == 1) return everythingHere();
    return jobShare;
}

void completeTableSending() { jobShare.completeSending(); }

}  // namespace hopsim::cluster
