// How the caller of long work (a table, a sweep, a search, a link's rate)
// follows it, stops it and bounds its threads: one object the caller owns
// and hands in, the same for every module.
#ifndef HOPSIM_CONTROL_H
#define HOPSIM_CONTROL_H

#include <atomic>

#include "failure.h"
#include "progress.h"

namespace hopsim {

// The reason a stopped computation's Failure (kind stopped) gives.
inline constexpr const char* stoppedReason = "the computation was stopped";

struct Control {
    // The most threads the work runs on, the calling thread among them
    // (0: the run's threads, see parallel.h).
    int threads = 0;
    // done of total steps; each module says what it counts and from which
    // thread it calls (what it throws ends the work and reaches the caller).
    ProgressReport progress;
    // A flag the caller owns and may raise from any thread: the work looks at
    // it often and ends by throwing the Failure of kind stopped (stopWork).
    const std::atomic<bool>* stop = nullptr;

    bool stopAsked() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
    // Throws the stopped Failure once the flag is raised.
    void checkStop() const {
        if (stopAsked()) stopWork(stoppedReason);
    }
    // This control with another number of threads.
    Control onThreads(int most) const {
        Control other = *this;
        other.threads = most;
        return other;
    }
};

}  // namespace hopsim

#endif
