#include "cluster.h"

#include <fcntl.h>
#include <mpi.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "checkpoint.h"
#include "clusterjob.h"
#include "consoleoutput.h"
#include "dialogue.h"
#include "exitstatus.h"
#include "runcare.h"
#include "tableshare.h"
#include "trace.h"

namespace hopsim::cluster {

namespace {

int rank = 0;
int processes = 1;

void leave() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized) MPI_Finalize();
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
class HeldOutput final : public std::streambuf {
public:
    explicit HeldOutput(std::streambuf* target)
        : target(target), writer([this] { writeWhenDue(); }) {}
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;
    ~HeldOutput() override { stop(); }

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

HeldOutput* consoleBuffer = nullptr;
std::streambuf* plainOutput = nullptr;

}  // namespace

// Waits for a transfer: testing it without a pause for the first
// milliseconds (the end of a table must not linger: a sleeping process wakes
// late on a busy machine), then at most every `longest` microseconds, so as
// not to spin a core while the user takes minutes to type a reply.
void awaitQuietly(MPI_Request& request, long longest) {
    const auto spinning = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    long pause = 5;
    for (;;) {
        handOnInterruptions();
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

void handOnInterruptions() {
    // Only a run that keeps a checkpoint takes interruptions over.
    if (checkpoint::record() == nullptr || processes == 1) return;
    if (rank == consoleRank) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, interruptionTag, MPI_COMM_WORLD, &arrived, &status);
        if (!arrived) return;
        int signal = 0;
        MPI_Recv(&signal, 1, MPI_INT, status.MPI_SOURCE, interruptionTag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        // As if it had been sent here: the figures are saved, and the run
        // ends by the signal, which ends the job.
        if (signal == SIGINT || signal == SIGTERM) checkpoint::takeSignal(signal);
        return;
    }
    // Sent once; the send completes while this process goes on.
    static int handedOn = 0;
    static MPI_Request sending = MPI_REQUEST_NULL;
    if (handedOn != 0) {
        if (sending != MPI_REQUEST_NULL) {
            int done = 0;
            MPI_Test(&sending, &done, MPI_STATUS_IGNORE);
        }
        return;
    }
    handedOn = checkpoint::signalForTheConsole();
    if (handedOn != 0) {
        MPI_Isend(&handedOn, 1, MPI_INT, consoleRank, interruptionTag, MPI_COMM_WORLD, &sending);
    }
}

int ownRank() { return rank; }

int processCount() { return processes; }

namespace {

void showConsole() {
    if (consoleBuffer != nullptr) consoleBuffer->drain();
}

// The console's process reads every reply and hands it to the others at
// once; the others take what it read, and end as it ended when reading ended
// its run.  Each reply travels with the status reading ended the run with (0
// when a reply was read).
class RelayedReplies final : public ReplySource {
public:
    ReplyReading read(int& value) override {
        int message[2] = {0, 0};
        if (!ownsConsole()) {
            broadcastReply(message);
            if (message[0] != 0) throw RunEnd{message[0]};
            value = message[1];
            return ReplyReading::number;
        }
        showConsole();
        const ReplyReading reading = readReplyToken(std::cin, value);
        if (reading == ReplyReading::number) {
            message[1] = value;
        } else {
            message[0] = refusedValueStatus;
        }
        broadcastReply(message);
        return reading;
    }
};

class JobConsole final : public ConsoleSink {
public:
    void show() override { showConsole(); }

    // Memory runs out in one process, not in all at once: the others cannot
    // be waited for.
    void memoryRanOut() override { abandon("out of memory", refusedValueStatus); }
};

RelayedReplies relayedReplies;
JobConsole jobConsole;

// The names mpirun goes by: a process whose parent is one of them has its
// standard output forwarded by that parent.
bool isLauncher(pid_t process) {
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(process) + "/exe";
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    const char* const slash = std::strrchr(path, '/');
    const std::string name = slash != nullptr ? slash + 1 : path;
    return name == "orterun" || name == "mpirun" || name == "mpiexec" || name == "prterun";
}

// The open flags of the launcher's descriptor 1, or -1 when it has none.
long launcherOutputFlags(pid_t launcher) {
    std::ifstream info("/proc/" + std::to_string(launcher) + "/fdinfo/1");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("flags:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 8);
    }
    return -1;
}

// Under mpirun the console's standard output is a pipe to the launcher, which
// writes it on and drops, without a word, what it cannot write: a full disk,
// a closed standard output or a reader gone would go unseen, and the job end
// with status 0.  When the launcher is this process's parent and writes to a
// terminal, a pipe or a device, the console writes there itself, so that a
// write that fails is seen as in a plain run; a launcher without a standard
// output to write to loses the console at once.  A regular file stays with
// the launcher, whose offset in it this process cannot share.
void writeStraightToTheUsersOutput() {
    struct stat own {};
    // The launcher hands its processes a pipe or a pseudo-terminal.
    if (fstat(STDOUT_FILENO, &own) != 0 || !(S_ISFIFO(own.st_mode) || S_ISCHR(own.st_mode))) {
        return;
    }
    const pid_t launcher = getppid();
    if (!isLauncher(launcher)) return;
    const long flags = launcherOutputFlags(launcher);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        loseConsoleOutput(EBADF);
        return;
    }
    const std::string target = "/proc/" + std::to_string(launcher) + "/fd/1";
    struct stat users {};
    if (stat(target.c_str(), &users) != 0) return;
    // A pseudo-terminal's master would open a terminal of its own.
    const bool master =
        S_ISCHR(users.st_mode) && major(users.st_rdev) == 5 && minor(users.st_rdev) == 2;
    if (!(S_ISFIFO(users.st_mode) || S_ISCHR(users.st_mode)) || master) return;
    const int opened = open(target.c_str(), O_WRONLY | O_NOCTTY | (flags & O_APPEND));
    if (opened < 0) return;
    dup2(opened, STDOUT_FILENO);
    close(opened);
}

}  // namespace

void join(int* argc, char*** argv) {
    int provided = 0;
    // Only the thread that runs the dialogue talks to the other processes.
    MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    std::atexit(leave);
    if (rank == consoleRank) {
        writeStraightToTheUsersOutput();
        static HeldOutput buffer(std::cout.rdbuf());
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
    setReplySource(relayedReplies);
    setConsoleSink(jobConsole);
}

bool ownsConsole() { return rank == consoleRank; }

void agree(std::uint64_t& value) {
    MPI_Request request;
    MPI_Ibcast(&value, 1, MPI_UINT64_T, consoleRank, MPI_COMM_WORLD, &request);
    awaitQuietly(request);
}

std::uint64_t largest(std::uint64_t value) {
    std::uint64_t result = 0;
    MPI_Request request;
    MPI_Iallreduce(&value, &result, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD, &request);
    awaitQuietly(request);
    return result;
}

bool launcherConsole(std::string& output, std::string& errors) {
    if (rank != consoleRank || !isLauncher(getppid())) return false;
    const std::string descriptors = "/proc/" + std::to_string(getppid()) + "/fd/";
    output = descriptors + "1";
    errors = descriptors + "2";
    return true;
}

int agreedStatus(int status) {
    completeTableSending();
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
