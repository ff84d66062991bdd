// The one way the library runs work in parallel: the threads of one pool
// that lives for the process, oneTBB's, entered through an arena of the
// caller's number of threads, so that a limit holds per call and not for the
// whole process.  oneTBB rather than OpenMP: its workers belong to the
// process, not to the thread that starts a loop (the Python package starts
// each call on a thread of its own, and OpenMP would give every such thread a
// team of its own), loops nest and share the pool without oversubscribing
// the cores, idle workers sleep instead of spinning on a loaded machine, and
// exceptions reach the caller.  The statically linked program, for which
// Debian has no static oneTBB, runs the same calls on threads of its own.
//
// The run's threads, what a call takes when its caller names no number
// (threads 0), are OMP_NUM_THREADS where a job sets it, else the cores this
// process may run on; no call runs on more threads than the pool's.
#ifndef HOPSIM_PARALLEL_H
#define HOPSIM_PARALLEL_H

#include <cstddef>
#include <functional>
#include <memory>

namespace hopsim {

// The most threads the pool runs at once: the cores this process may run on.
int poolThreads();

// The run's threads: what a loop takes when its caller names no number.
int runThreads();

// The threads for work of `cost` (in pulse pairs' worth: a pulse pair costs
// about a nanosecond, waking a worker of the pool tens of microseconds) split
// into `tasks` tasks: at least 1, at most `threads` (0: the run's threads),
// the pool's threads and the tasks.
int threadsFor(long long cost, std::size_t tasks, int threads = 0);

// Calls work(k) once for every k in 0 ... count - 1, on the calling thread
// and as many others as `cost` keeps busy, at most `threads` in all (0: the
// run's threads); returns when every call has returned, and rethrows the
// first exception of any (the calls not yet begun are then left out).  Each
// thread takes the next k when its call returns, so long and short calls
// share the threads evenly.
void forEachInParallel(std::size_t count, long long cost,
                       const std::function<void(std::size_t k)>& work, int threads = 0);

// The threads forEachOnThreads(count, threads, ...) runs on: `threads` (0 or
// less: the run's threads), at most the pool's threads, count and what the
// address space holds, at least 1.
int threadsOf(std::size_t count, int threads);

// The same loop on threadsOf(count, threads) workers, for work whose cost is
// not known beforehand (a search) or whose caller chose its number of
// threads.  `worker` names the worker a call runs on, 0 the calling thread,
// below threadsOf(count, threads): one worker's calls come one after
// another on one thread, so what a worker keeps needs no lock, and work can
// tell the calling thread's calls.  A worker the pool cannot start at once
// (its threads busy with other loops) may find no call left.
void forEachOnThreads(std::size_t count, int threads,
                      const std::function<void(std::size_t k, int worker)>& work);

// Tasks that run on the pool beside the calling thread, at most threads - 1
// of them at once, while the calling thread goes on with its own part (the
// pair engine's threads beside the thread that hands the pairs over).  Every
// task runs, at the latest in wait().
class PoolTasks {
public:
    explicit PoolTasks(int threads);
    PoolTasks(const PoolTasks&) = delete;
    PoolTasks& operator=(const PoolTasks&) = delete;
    // Waits for every task; what they threw is lost (wait() rethrows it).
    ~PoolTasks();

    void run(std::function<void()> task);
    // Returns when every task has returned; rethrows the first exception of
    // any.
    void wait();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace hopsim

#endif
