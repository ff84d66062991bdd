#include "cluster.h"

#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <thread>

namespace hopsim::cluster {

namespace {

constexpr int consoleRank = 0;
int ownRank = 0;

// Swallows whatever a silenced process writes.
class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};
Discard discard;

void leave() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized) MPI_Finalize();
}

// Waits for a transfer without spinning a core: the other processes may wait
// for a reply as long as the user takes to type it.
void awaitQuietly(MPI_Request& request) {
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) return;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(5)) pause *= 2;
    }
}

// One reply as it travels: the status reading ended the run with (0 when a
// reply was read) and the reply.
void broadcastReply(int (&message)[2]) {
    MPI_Request request;
    MPI_Ibcast(message, 2, MPI_INT, consoleRank, MPI_COMM_WORLD, &request);
    awaitQuietly(request);
}

}  // namespace

void join(int* argc, char*** argv) {
    int provided = 0;
    // Only the thread that runs the dialogue talks to the other processes.
    MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &ownRank);
    std::atexit(leave);
    if (ownRank != consoleRank) {
        std::cout.rdbuf(&discard);
        std::cerr.rdbuf(&discard);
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
    if (message[0] != 0) std::exit(message[0]);
    return message[1];
}

int agreedStatus(int status) {
    MPI_Bcast(&status, 1, MPI_INT, consoleRank, MPI_COMM_WORLD);
    return status;
}

void abandon(const char* message, int status) {
    const std::string text = std::string("hopsim: ") + message + "\n";
    // The silenced error stream would swallow it: straight to the descriptor.
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
        // Nothing is left to tell it to.
    }
    MPI_Abort(MPI_COMM_WORLD, status);
    std::abort();
}

}  // namespace hopsim::cluster
