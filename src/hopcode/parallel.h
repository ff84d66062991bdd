// The one way the library runs work in parallel: plain threads of its own,
// as many as the work keeps busy.  The number of threads a run may take is
// OpenMP's setting (OMP_NUM_THREADS, omp_set_num_threads), and no more than
// the address space holds.
#ifndef HOPSIM_PARALLEL_H
#define HOPSIM_PARALLEL_H

#include <cstddef>
#include <functional>

namespace hopsim {

// The threads for work of `cost` (in pulse pairs' worth: a pulse pair costs
// about a nanosecond, a thread tens of microseconds to start) split into
// `tasks` tasks: at least 1, at most the run's threads (or the limit of the
// calling thread) and the tasks.
int threadsFor(long long cost, std::size_t tasks);

// While it lives, the tables and loops the constructing thread runs use at
// most `most` threads (0: no limit of its own), for a caller that chose its
// own number, as Python does.
class ThreadLimit {
public:
    explicit ThreadLimit(int most);
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;
    ~ThreadLimit();

private:
    int kept;
};

// Calls work(k) once for every k in 0 ... count - 1, on the calling thread
// and as many others as `cost` keeps busy; returns when every call has
// returned, and rethrows the first exception of any (the calls not yet
// begun are then left out).
void forEachInParallel(std::size_t count, long long cost,
                       const std::function<void(std::size_t k)>& work);

}  // namespace hopsim

#endif
