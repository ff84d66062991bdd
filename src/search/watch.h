// The watch over one family search: its clock, its stop flag and its
// progress, shared by every thread of the exhaustive and the local search so
// that all of them end at the same deadline and report through one caller.
#ifndef HOPSIM_SEARCH_WATCH_H
#define HOPSIM_SEARCH_WATCH_H

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

#include "search.h"

namespace hopsim::search::detail {

using Clock = std::chrono::steady_clock;

// Watches the clock, the stop flag and the progress of one search, for every
// thread of it.  A limit beyond what the steady clock can still reach (an
// infinite one among them) is no limit.  Progress is reported at most every
// progressEvery, one call at a time; what it throws halts every thread at its
// next look and reaches the caller.
class Watch {
public:
    explicit Watch(const FamilyOptions& options) : control(options.control), start(Clock::now()) {
        const double reachable =
            std::chrono::duration<double>(Clock::time_point::max() - start).count() / 2;
        unlimited = !(options.timeLimit < reachable);
        if (unlimited) {
            deadlineAt = Clock::time_point::max();
        } else {
            deadlineAt = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(options.timeLimit));
            limitMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadlineAt - start).count();
        }
        nextReport.store(start.time_since_epoch().count(), std::memory_order_relaxed);
    }

    long long elapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
    double elapsedSeconds() const {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Throws the Failure of a stop when asked to stop, or what progress threw; true once
    // the time is up.
    bool over() const {
        const Clock::time_point now = tick();
        return now >= deadlineAt;
    }
    // Whether a thread should end its part: stopped, halted by another
    // thread's failure, or out of time.  Never throws.
    bool halted(Clock::time_point now) const {
        return failed.load(std::memory_order_relaxed) ||
               (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) ||
               now >= deadlineAt;
    }
    // Looks at the stop flag and reports progress when it is due; the time
    // now.  Cheap enough to call every few thousand cell updates.
    Clock::time_point tick() const {
        if (failed.load(std::memory_order_relaxed)) stopWork(stoppedReason);
        if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) {
            stopWork(stoppedReason);
        }
        const Clock::time_point now = Clock::now();
        if (!control.progress ||
            now.time_since_epoch().count() < nextReport.load(std::memory_order_relaxed)) {
            return now;
        }
        const std::unique_lock<std::mutex> hold(progressLock, std::try_to_lock);
        if (!hold.owns_lock()) return now;
        nextReport.store((now + progressEvery).time_since_epoch().count(),
                         std::memory_order_relaxed);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
        try {
            control.progress(unlimited ? ms : std::min(ms, limitMs), unlimited ? 0 : limitMs);
        } catch (...) {
            failure = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
            throw;
        }
        return now;
    }

    // What progress threw, where it threw: the other threads' stops may
    // reach the parallel loop first.
    void rethrowFailure() const {
        if (failed.load()) {
            const std::lock_guard<std::mutex> hold(progressLock);
            if (failure) std::rethrow_exception(failure);
        }
    }

    const Control& control;

private:
    static constexpr std::chrono::milliseconds progressEvery{100};
    Clock::time_point start;
    Clock::time_point deadlineAt;
    bool unlimited = false;
    long long limitMs = 0;
    mutable std::mutex progressLock;
    mutable std::atomic<Clock::rep> nextReport{0};
    mutable std::atomic<bool> failed{false};
    mutable std::exception_ptr failure;
};

}  // namespace hopsim::search::detail

#endif
