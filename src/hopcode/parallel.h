// The one way the library runs work in parallel: plain threads of its own,
// as many as the work keeps busy or the caller chose.  The number of threads
// a run may take is OpenMP's setting (OMP_NUM_THREADS, omp_set_num_threads),
// and no more than the address space holds.
#ifndef HOPSIM_PARALLEL_H
#define HOPSIM_PARALLEL_H

#include <cstddef>
#include <functional>

namespace hopsim {

// The most threads the pool runs at once: the cores this process may run on.
int poolThreads();

// The run's threads: what a loop takes when its caller names no number.
int runThreads();

// The threads for work of `cost` (in pulse pairs' worth: a pulse pair costs
// about a nanosecond, a thread tens of microseconds to start) split into
// `tasks` tasks: at least 1, at most `threads` (0: the run's threads), the
// pool's threads and the tasks.
int threadsFor(long long cost, std::size_t tasks, int threads = 0);

// Calls work(k) once for every k in 0 ... count - 1, on the calling thread
// and as many others as `cost` keeps busy; returns when every call has
// returned, and rethrows the first exception of any (the calls not yet
// begun are then left out).  Each thread takes the next k when its call
// returns, so long and short calls share the threads evenly.
void forEachInParallel(std::size_t count, long long cost,
                       const std::function<void(std::size_t k)>& work, int threads = 0);

// The threads forEachOnThreads(count, threads, ...) runs on: `threads` (0 or
// less: the run's threads), at most the pool's threads, count and what the
// address space holds, at least 1.
int threadsOf(std::size_t count, int threads);

// The same loop on threadsOf(count, threads) threads, for work whose cost is
// not known beforehand (a search) or whose caller chose its number of
// threads.  `worker` names the thread a call runs on, 0 the calling thread,
// below threadsOf(count, threads) and below `threads` when that is above 0
// (state kept per worker is sized by a threadsOf handed back as `threads`):
// one worker's calls come one after another, so what a worker keeps needs no
// lock, and work can tell the calling thread's calls.
void forEachOnThreads(std::size_t count, int threads,
                      const std::function<void(std::size_t k, int worker)>& work);

}  // namespace hopsim

#endif
