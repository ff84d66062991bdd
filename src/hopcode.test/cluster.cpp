#include "cluster.h"

#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "failure.h"
#include "pairstats.h"
#include "pieceowners.h"
#include "trace.h"

namespace hopsim::cluster {

namespace {

constexpr int consoleRank = 0;
int ownRank = 0;
int processes = 1;

void leave() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized) MPI_Finalize();
}

// Waits for a transfer: testing it without a pause for the first
// milliseconds (the end of a table must not linger: a sleeping process wakes
// late on a busy machine), then at most every `longest` microseconds, so as
// not to spin a core while the user takes minutes to type a reply.
void awaitQuietly(MPI_Request& request, long longest = 100) {
    const auto spinning = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    long pause = 5;
    for (;;) {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) return;
        if (std::chrono::steady_clock::now() < spinning) {
            std::this_thread::yield();
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        pause = std::min(pause * 2, longest);
    }
}

// Between two replies: the user may take minutes.
constexpr long replyPause = 2000;

// One reply as it travels: the status reading ended the run with (0 when a
// reply was read) and the reply.
void broadcastReply(int (&message)[2]) {
    MPI_Request request;
    MPI_Ibcast(message, 2, MPI_INT, consoleRank, MPI_COMM_WORLD, &request);
    awaitQuietly(request, replyPause);
}

// Standard output of the console's process: what is written is held for at
// most 2 ms (a thread of its own writes it out then), a prompt (output that
// ends without a line break) goes out at once.  Through the launcher's pipe
// a write per progress line would cost the console more than the pulse pairs
// behind the line; a reader still sees every line within milliseconds, and
// the bytes are the same.  What is held goes on to the console's own buffer,
// which notices a write that fails.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(std::streambuf* target)
        : target(target), writer([this] { writeWhenDue(); }) {}
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;
    ~ConsoleBuffer() override { stop(); }

    // Everything held is written.
    void drain() {
        const std::lock_guard<std::mutex> hold(lock);
        writeHeld();
    }

    // The writing thread ends, and what it held is written.
    void stop() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        due.notify_one();
        if (writer.joinable()) writer.join();
        drain();
    }

protected:
    // Without a put area every character and every run of them comes here,
    // under the lock the writing thread takes too.
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            const std::lock_guard<std::mutex> hold(lock);
            held.push_back(traits_type::to_char_type(c));
            noteHeld();
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::lock_guard<std::mutex> hold(lock);
        held.append(text, static_cast<std::size_t>(count));
        noteHeld();
        return count;
    }

    int sync() override {
        const std::lock_guard<std::mutex> hold(lock);
        if (!held.empty() && held.back() != '\n') writeHeld();
        return 0;
    }

private:
    static constexpr auto longestHold = std::chrono::milliseconds(2);

    void noteHeld() {
        if (holding) return;
        holding = true;
        heldSince = std::chrono::steady_clock::now();
        due.notify_one();
    }

    void writeHeld() {
        if (!held.empty()) {
            target->sputn(held.data(), static_cast<std::streamsize>(held.size()));
            target->pubsync();
        }
        held.clear();
        holding = false;
    }

    void writeWhenDue() {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            if (!holding) {
                due.wait(hold);
            } else if (std::chrono::steady_clock::now() - heldSince >= longestHold) {
                writeHeld();
            } else {
                due.wait_until(hold, heldSince + longestHold);
            }
        }
    }

    std::streambuf* const target;
    std::mutex lock;
    std::condition_variable due;
    std::string held;
    bool holding = false;
    bool stopping = false;
    std::chrono::steady_clock::time_point heldSince;
    std::thread writer;
};

ConsoleBuffer* consoleBuffer = nullptr;
std::streambuf* plainOutput = nullptr;

// The pieces of a table shared among the processes (piecesOfEachProcess).
// Only the console needs the figures: the others send theirs and go through
// the rest of the table with the default figures of the pieces they did not
// compute, silently (no choice of the dialogue depends on a figure).
class JobShare final : public PieceShare {
public:
    void assign(const PairPlan& plan, std::vector<char>& here) override {
        piecesOf = piecesOfEachProcess(plan, processes, consoleCostPerPair);
        // The pieces known already (a resumed table) are nobody's: every
        // stretch of the table is spread over all processes, so what is left
        // stays about as even.
        for (std::vector<std::size_t>& pieces : piecesOf) {
            std::erase_if(pieces, [&here](std::size_t k) { return here[k] == 0; });
        }
        std::fill(here.begin(), here.end(), 0);
        for (std::size_t k : piecesOf[static_cast<std::size_t>(ownRank)]) here[k] = 1;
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
        const std::vector<std::size_t>& own = piecesOf[static_cast<std::size_t>(ownRank)];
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
        const std::vector<std::size_t>& own = piecesOf[static_cast<std::size_t>(ownRank)];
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

void showConsole() {
    if (consoleBuffer != nullptr) consoleBuffer->drain();
}

void join(int* argc, char*** argv) {
    int provided = 0;
    // Only the thread that runs the dialogue talks to the other processes.
    MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &ownRank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    std::atexit(leave);
    if (ownRank == consoleRank) {
        static ConsoleBuffer buffer(std::cout.rdbuf());
        consoleBuffer = &buffer;
        plainOutput = std::cout.rdbuf(&buffer);
    } else {
        // A stream without a buffer fails every write at once: the silenced
        // lines and reports cost next to nothing.
        std::cout.rdbuf(nullptr);
        std::cerr.rdbuf(nullptr);
        setTraceOut(nullptr);
        writeNoScriptFiles();
    }
}

bool ownsConsole() { return ownRank == consoleRank; }

void relayReply(int reply) {
    int message[2] = {0, reply};
    broadcastReply(message);
}

void relayEnd(int status) {
    int message[2] = {status, 0};
    broadcastReply(message);
}

int awaitReply() {
    int message[2] = {0, 0};
    broadcastReply(message);
    // The same end as the console's, through the same ways out of the run.
    if (message[0] != 0) {
        throw Failure(Failure::Kind::refusal, "", "", "the console's reply was refused",
                      message[0]);
    }
    return message[1];
}

PieceShare& tableShare() {
    if (processes == 1) return everythingHere();
    return jobShare;
}

void agree(std::uint64_t& value) {
    MPI_Request request;
    MPI_Ibcast(&value, 1, MPI_UINT64_T, consoleRank, MPI_COMM_WORLD, &request);
    awaitQuietly(request);
}

int agreedStatus(int status) {
    jobShare.completeSending();
    if (consoleBuffer != nullptr) {
        // Standard output goes back to its own buffer before this one ends.
        consoleBuffer->stop();
        std::cout.rdbuf(plainOutput);
        consoleBuffer = nullptr;
    }
    MPI_Bcast(&status, 1, MPI_INT, consoleRank, MPI_COMM_WORLD);
    return status;
}

void abandon(const char* message, int status) {
    showConsole();
    const std::string text = std::string("hopsim: ") + message + "\n";
    // The silenced error stream would swallow it: straight to the descriptor.
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
        // Nothing is left to tell it to.
    }
    MPI_Abort(MPI_COMM_WORLD, status);
    std::abort();
}

}  // namespace hopsim::cluster
