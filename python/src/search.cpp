// The code search for Python: every Costas array of an order and families of
// codes under hit bounds.  A search runs on a thread of its own while the
// calling thread, without the GIL, wakes twenty times a second to report
// progress and to look for a pending signal (Ctrl-C); when either raises, the
// search's stop flag is set and it ends within milliseconds.
#include "search.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

// Runs search(control) on a thread of its own and waits for it without the
// GIL; progress(done, total), if not None, is called from this thread.
template <class Result, class Search>
Result runStoppable(int threads, const py::object& progress, Search&& search) {
    std::atomic<bool> stop{false};
    std::atomic<long long> done{0};
    std::atomic<long long> total{0};
    hopsim::search::SearchControl control;
    control.threads = threads;
    control.stop = &stop;
    control.progress = [&](long long now, long long of) {
        total.store(of, std::memory_order_relaxed);
        done.store(now, std::memory_order_relaxed);
    };
    std::mutex finishing;
    std::condition_variable finished;
    bool over = false;
    Result result{};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            result = search(control);
        } catch (const hopsim::search::Stopped&) {
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(finishing);
        over = true;
        finished.notify_all();
    });
    auto waitAWhile = [&] {
        py::gil_scoped_release released;
        std::unique_lock<std::mutex> lock(finishing);
        return finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return over; });
    };
    try {
        long long reported = -1;
        for (;;) {
            const bool returned = waitAWhile();
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            const long long now = done.load(std::memory_order_relaxed);
            const long long of = total.load(std::memory_order_relaxed);
            if (!progress.is_none() && now != reported && of > 0) {
                progress(now, of);
                reported = now;
            }
            if (returned) break;
        }
    } catch (...) {
        stop.store(true);
        py::gil_scoped_release released;
        worker.join();
        throw;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return result;
}

int threadCount(long long threads) {
    if (threads < 1 || threads > INT_MAX) {
        PyErr_SetString(PyExc_ValueError, "threads must be at least 1");
        throw py::error_already_set();
    }
    return static_cast<int>(threads);
}

py::array_t<std::int32_t> costasArrays(long long order, long long threads,
                                       const py::object& progress) {
    if (order < 1 || order > hopsim::search::mostCostasOrder) {
        PyErr_SetString(PyExc_ValueError,
                        ("the order lies in 1 ... 32, not " + std::to_string(order)).c_str());
        throw py::error_already_set();
    }
    const int n = static_cast<int>(order);
    const auto arrays = runStoppable<hopsim::search::CostasArrays>(
        threadCount(threads), progress, [&](const hopsim::search::SearchControl& control) {
            return hopsim::search::costasArrays(n, control);
        });
    py::array_t<std::int32_t> rows(
        {static_cast<py::ssize_t>(arrays.count()), static_cast<py::ssize_t>(n)});
    std::int32_t* out = rows.mutable_data();
    for (std::size_t k = 0; k < arrays.hops.size(); ++k) out[k] = arrays.hops[k];
    return rows;
}

bool isCostas(const py::array_t<long long, py::array::c_style | py::array::forcecast>& hops) {
    if (hops.ndim() != 1) {
        PyErr_SetString(PyExc_ValueError, "hop values must be a one-dimensional sequence");
        throw py::error_already_set();
    }
    const py::ssize_t n = hops.shape(0);
    if (n < 1 || n > hopsim::search::mostCostasOrder) return false;
    std::vector<int> values(static_cast<std::size_t>(n));
    for (py::ssize_t c = 0; c < n; ++c) {
        const long long v = hops.data()[c];
        if (v < 0 || v >= n) return false;
        values[c] = static_cast<int>(v);
    }
    return hopsim::search::isCostas(values.data(), static_cast<int>(n));
}

int boundedInt(long long value, const char* what) {
    if (value < INT_MIN || value > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError,
                        (std::string(what) + " is outside the int range").c_str());
        throw py::error_already_set();
    }
    return static_cast<int>(value);
}

py::tuple searchCodes(long long period, long long slots, long long count, long long maxCross,
                      long long maxAuto, std::uint64_t seed, double timeLimit, long long threads,
                      const py::object& progress) {
    hopsim::search::FamilyBounds bounds;
    bounds.period = boundedInt(period, "the period");
    bounds.slots = boundedInt(slots, "the number of slots");
    bounds.count = boundedInt(count, "the count");
    bounds.maxCross = boundedInt(maxCross, "max_cross");
    bounds.maxAuto = boundedInt(maxAuto, "max_auto");
    const int threadsUsed = threadCount(threads);
    const auto result = runStoppable<hopsim::search::FamilyResult>(
        threadsUsed, progress, [&](const hopsim::search::SearchControl& control) {
            hopsim::search::FamilyOptions options;
            options.seed = seed;
            options.timeLimit = timeLimit;
            options.control = control;
            return hopsim::search::searchFamily(bounds, options);
        });
    const char* outcome = "found";
    if (result.outcome == hopsim::search::FamilyResult::Outcome::impossible) outcome = "impossible";
    if (result.outcome == hopsim::search::FamilyResult::Outcome::timedOut) outcome = "timed out";
    return py::make_tuple(outcome, result.codes, result.reason, result.exhaustive, result.steps);
}

}  // namespace

void register_search(py::module_& m) {
    m.def("costas_arrays", &costasArrays, py::arg("n"), py::arg("threads"), py::arg("progress"));
    m.def("is_costas", &isCostas, py::arg("hops"));
    m.def("search_codes", &searchCodes, py::arg("period"), py::arg("slots"), py::arg("count"),
          py::arg("max_cross"), py::arg("max_auto"), py::arg("seed"), py::arg("time_limit"),
          py::arg("threads"), py::arg("progress"));
}
