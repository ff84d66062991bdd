#include "runcare.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "console.h"
#include "exitstatus.h"
#include "trace.h"

namespace hopsim {

namespace {

// The temporary files being written, where a signal handler can find them:
// a slot's path is complete before the slot is marked used.
constexpr int temporarySlots = 8;
struct TemporarySlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
TemporarySlot temporaries[temporarySlots];

class ConsoleScriptFiles final : public ScriptFileObserver {
public:
    int temporaryCreated(const std::string& path) override {
        if (path.size() >= PATH_MAX) return -1;
        for (int k = 0; k < temporarySlots; ++k) {
            if (temporaries[k].used.load()) continue;
            std::memcpy(temporaries[k].path, path.c_str(), path.size() + 1);
            temporaries[k].used.store(true);
            return k;
        }
        return -1;
    }

    void temporaryGone(int token) override {
        if (token >= 0 && token < temporarySlots) temporaries[token].used.store(false);
    }

    void fileLost(const std::string& name, const char* reason) override {
        lost = true;
        traceOut().flush();
        std::cerr << "hopsim: could not write " << name << ": " << reason << std::endl;
    }

    bool writesFiles() const override { return writes; }

    bool lost = false;
    bool writes = true;
};

ConsoleScriptFiles scriptFiles;

// An interrupted run (Ctrl-C, SIGTERM, a reader that went away, a timer, a
// user's signal) removes the script file it was writing and then ends as the
// signal would have ended it.
extern "C" void endOnSignal(int signal) {
    removeTemporaryScriptFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The signals whose default action ends the process and that may be caught,
// except those of a fault of the program itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS), whose handlers belong to the sanitizers and the
// debugger; the hang-up signal is ignored by the dialogue.
constexpr int endingSignals[] = {
    SIGINT,    SIGTERM, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGABRT,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Sets the handler of signal, unless the caller made the program ignore it.
void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
    action.sa_handler = handler;
    // While one signal ends the run, the others wait.
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void watchScriptFiles() { setScriptFileObserver(&scriptFiles); }

void writeNoScriptFiles() { scriptFiles.writes = false; }

void removeTemporaryScriptFiles() noexcept {
    for (TemporarySlot& slot : temporaries) {
        if (slot.used.load()) unlink(slot.path);
    }
}

void removeTemporariesOnSignals() {
    for (const int signal : endingSignals) handle(signal, endOnSignal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handle(signal, endOnSignal);
    // A write past the file-size limit then fails with EFBIG, and the file
    // it was for is lost like any other.
    std::signal(SIGXFSZ, SIG_IGN);
}

int runStatus() { return scriptFiles.lost ? lostFileStatus : completedStatus; }

}  // namespace hopsim
