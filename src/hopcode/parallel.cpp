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

}  // namespace

namespace {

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

int poolThreads() { return omp_get_num_procs(); }

int runThreads() { return std::min(omp_get_max_threads(), poolThreads()); }

int threadsFor(long long cost, std::size_t tasks, int threads) {
    const long long fed = cost / costPerThread;
    // Work for one thread needs no look at the address space.
    if (fed <= 1 || tasks <= 1 || threads == 1) return 1;
    return threadsWithin(
        std::min<long long>({threads > 0 ? threads : runThreads(), poolThreads(), fed}), tasks);
}

int threadsOf(std::size_t count, int threads) {
    return threadsWithin(std::min(threads > 0 ? threads : runThreads(), poolThreads()), count);
}

void forEachInParallel(std::size_t count, long long cost,
                       const std::function<void(std::size_t k)>& work, int threads) {
    runOnThreads(count, threadsFor(cost, count, threads), [&](std::size_t k, int) { work(k); });
}

void forEachOnThreads(std::size_t count, int threads,
                      const std::function<void(std::size_t k, int worker)>& work) {
    runOnThreads(count, threadsOf(count, threads), work);
}

}  // namespace hopsim
