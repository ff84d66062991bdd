#include "parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "sizes.h"

#ifdef HOPSIM_POOL_OF_THREADS
#include <thread>
#else
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#endif

namespace hopsim {

namespace {

// Work enough for one more thread: a pulse pair costs about a nanosecond, a
// worker of the pool tens of microseconds to wake and take its part on a busy
// machine (and the first loop of a process starts the pool's threads).
constexpr long long costPerThread = 1 << 18;

// The cores this process may run on.
int coresOfThisProcess() {
#ifdef HOPSIM_POOL_OF_THREADS
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
#else
    return std::max(oneapi::tbb::info::default_concurrency(), 1);
#endif
}

// OMP_NUM_THREADS, the setting a job's processes are started with (its first
// number, a positive integer), or 0 when it names none.
int threadsSetting() {
    const char* setting = std::getenv("OMP_NUM_THREADS");
    if (setting == nullptr) return 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(setting, &end, 10);
    if (end == setting || errno != 0 || value < 1) return 0;
    return static_cast<int>(std::min<long>(value, INT_MAX));
}

int threadsWithin(long long wanted, std::size_t tasks) {
    long long threads = std::min<long long>(wanted, static_cast<long long>(tasks));
    threads = std::min<long long>(threads, affordableThreads());
    return static_cast<int>(std::max(threads, 1LL));
}

}  // namespace

#ifdef HOPSIM_POOL_OF_THREADS

// The statically linked program has no oneTBB to link (Debian ships it
// shared only): its helpers are threads of their own, each started for the
// tasks it runs.  A task that cannot get a thread runs in wait().
struct PoolTasks::State {
    std::vector<std::thread> threads;
    std::vector<std::function<void()>> left;
    std::mutex failureLock;
    std::exception_ptr failure;

    void runCaught(const std::function<void()>& task) {
        try {
            task();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
        }
    }
};

PoolTasks::PoolTasks(int threads) : state(std::make_unique<State>()) {
    state->threads.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
}

void PoolTasks::run(std::function<void()> task) {
    try {
        state->threads.emplace_back([this, task] { state->runCaught(task); });
    } catch (const std::system_error&) {
        state->left.push_back(std::move(task));
    }
}

void PoolTasks::wait() {
    for (const std::function<void()>& task : state->left) state->runCaught(task);
    state->left.clear();
    for (std::thread& thread : state->threads) thread.join();
    state->threads.clear();
    std::exception_ptr failure;
    std::swap(failure, state->failure);
    if (failure) std::rethrow_exception(failure);
}

#else

// An arena of the pool: at most `threads` of its threads at once, one place
// kept for the calling thread, so that threads - 1 workers join it.
struct PoolTasks::State {
    oneapi::tbb::task_arena arena;
    oneapi::tbb::task_group group;

    explicit State(int threads) : arena(std::max(threads, 1), 1) {}
};

PoolTasks::PoolTasks(int threads) : state(std::make_unique<State>(threads)) {}

void PoolTasks::run(std::function<void()> task) {
    state->arena.execute([&] { state->group.run(std::move(task)); });
}

void PoolTasks::wait() {
    state->arena.execute([&] { state->group.wait(); });
}

#endif

PoolTasks::~PoolTasks() {
    try {
        wait();
    } catch (...) {
        // The owner that wants the tasks' failure calls wait() itself.
    }
}

namespace {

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
    if (wanted > 1) {
        PoolTasks helpers(wanted);
        for (int t = 1; t < wanted; ++t) helpers.run([&run, t] { run(t); });
        run(0);
        // A helper the pool has not started yet finds no call left.
        helpers.wait();
    } else {
        run(0);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

int poolThreads() {
    static const int cores = coresOfThisProcess();
    return cores;
}

int runThreads() {
    static const int setting = threadsSetting();
    return setting > 0 ? std::min(setting, poolThreads()) : poolThreads();
}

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
