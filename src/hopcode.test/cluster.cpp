#include "cluster.h"

#include <mpi.h>
#include <omp.h>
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
        // milliseconds; the next one is asked for before this one is done.
        const long long wanted =
            static_cast<long long>(omp_get_max_threads()) * 8 * PairPlan::pieceCost;
        request(wanted);
        std::vector<std::byte> figures;
        for (;;) {
            std::uint64_t stretch[2] = {0, 0};
            MPI_Request receiving;
            MPI_Irecv(stretch, 2, MPI_UINT64_T, consoleRank, tag(grantTag), MPI_COMM_WORLD,
                      &receiving);
            awaitQuietly(receiving);
            if (stretch[1] <= stretch[0]) break;
            request(wanted);
            board.computeStretch({stretch[0], stretch[1]}, figures);
            std::vector<std::byte>& message =
                outgoing.emplace_back(2 * sizeof(std::uint64_t) + figures.size());
            std::memcpy(message.data(), stretch, sizeof stretch);
            std::memcpy(message.data() + sizeof stretch, figures.data(), figures.size());
            MPI_Request& sending = sends.emplace_back();
            MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_BYTE, consoleRank,
                      tag(resultTag), MPI_COMM_WORLD, &sending);
            completeSends(false);
        }
        // The last figures leave now: a send goes on only while this
        // process calls MPI, and what follows (the rest of the table and its
        // reports, silently) takes as long as the console's end of the table.
        completeSends(true);
    }

    void finish(PieceBoard& board) override {
        if (ownsConsole()) {
            openTable();
            // Every other process asks once more and learns that nothing is left.
            while (ended < processes - 1) {
                serve(board);
                if (ended < processes - 1) std::this_thread::yield();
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

    void request(long long cost) {
        std::vector<std::byte>& message = outgoing.emplace_back(sizeof cost);
        std::memcpy(message.data(), &cost, sizeof cost);
        MPI_Request& sending = sends.emplace_back();
        MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_BYTE, consoleRank,
                  tag(requestTag), MPI_COMM_WORLD, &sending);
    }

    // The console: hands the next stretch worth the asked cost, or an
    // empty one when none is left.
    void grant(PieceBoard& board, int source) {
        long long cost = 0;
        MPI_Recv(&cost, static_cast<int>(sizeof cost), MPI_BYTE, source, tag(requestTag),
                 MPI_COMM_WORLD, MPI_STATUS_IGNORE);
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

    // Tags 1 ... 3 x tablesInTurn, in turn; MPI allows 32767 at least.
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
