#include "parallel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "sizes.h"

namespace hopsim {

namespace {

// Work enough for one more thread: a thread costs tens of microseconds to
// start, a pulse pair about a nanosecond.
constexpr long long costPerThread = 1 << 18;

// The limit of a ThreadLimit on this thread, 0 for none.
thread_local int threadLimit = 0;

}  // namespace

ThreadLimit::ThreadLimit(int most) : kept(threadLimit) { threadLimit = most > 0 ? most : 0; }

ThreadLimit::~ThreadLimit() { threadLimit = kept; }

namespace {

// The run's threads: OpenMP's setting, under the calling thread's limit.
int runThreads() {
    const int most = omp_get_max_threads();
    return threadLimit > 0 ? std::min(threadLimit, most) : most;
}

int threadsWithin(long long wanted, std::size_t tasks) {
    long long threads = std::min<long long>(wanted, static_cast<long long>(tasks));
    threads = std::min<long long>(threads, affordableThreads());
    return static_cast<int>(std::max(threads, 1LL));
}

// Calls work(k, worker) for every k on `wanted` threads, the calling one
// worker 0.
template <class Work>
void runOnThreads(std::size_t count, int wanted, const Work& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto run = [&](int worker) {
        for (std::size_t k; !failed.load(std::memory_order_relaxed) &&
                            (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                work(k, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(wanted));
    // A thread that cannot start leaves its calls to the others.
    try {
        for (int t = 1; t < wanted; ++t) threads.emplace_back(run, t);
    } catch (const std::system_error&) {
    }
    run(0);
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

int threadsFor(long long cost, std::size_t tasks) {
    const long long fed = cost / costPerThread;
    // Work for one thread needs no look at the address space.
    if (fed <= 1 || tasks <= 1) return 1;
    return threadsWithin(std::min<long long>(runThreads(), fed), tasks);
}

int threadsOf(std::size_t count, int threads) {
    int wanted = threads > 0 ? threads : omp_get_max_threads();
    if (threadLimit > 0) wanted = std::min(wanted, threadLimit);
    return threadsWithin(wanted, count);
}

void forEachInParallel(std::size_t count, long long cost,
                       const std::function<void(std::size_t k)>& work) {
    runOnThreads(count, threadsFor(cost, count), [&](std::size_t k, int) { work(k); });
}

void forEachOnThreads(std::size_t count, int threads,
                      const std::function<void(std::size_t k, int worker)>& work) {
    runOnThreads(count, threadsOf(count, threads), work);
}

}  // namespace hopsim
