// The code search: every Costas array of an order and families of codes
// under hit bounds.  A search runs on the binding's own thread while this one
// reports progress and looks for Ctrl-C; either sets the search's stop flag,
// which it polls every few milliseconds.
#include "search.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "binding.h"

namespace hopsim::python {

namespace {

// A search's control whose progress lands in two counters, which the tick
// hands to the Python callable from the waiting thread.
struct Watched {
    std::atomic<bool> stop{false};
    std::atomic<long long> done{0};
    std::atomic<long long> total{0};
    std::atomic<bool> started{false};
    long long reported = -1;
    search::SearchControl control;

    explicit Watched(int threads) {
        control.threads = threads;
        control.stop = &stop;
        control.progress = [this](long long now, long long of) {
            total.store(of, std::memory_order_relaxed);
            done.store(now, std::memory_order_relaxed);
            started.store(true, std::memory_order_release);
        };
    }

    void run(const std::function<void()>& work, const py::object& progress) {
        runInterruptibly(work, stop, [&] {
            const long long now = done.load(std::memory_order_relaxed);
            const long long of = total.load(std::memory_order_relaxed);
            // A total of 0 is a search without a time limit: None.
            if (!progress.is_none() && started.load(std::memory_order_acquire) && now != reported) {
                if (of > 0) {
                    progress(now, of);
                } else {
                    progress(now, py::none());
                }
                reported = now;
            }
        });
    }
};

py::array_t<std::int32_t> costasArrays(const py::object& orderArgument, const py::object& threads,
                                       const py::object& progress) {
    const long long order = integer(orderArgument, "the order");
    if (order < 1 || order > search::mostCostasOrder) {
        raise(PyExc_ValueError, "the order lies in 1 ... 32, not " + std::to_string(order));
    }
    Watched watched(threadsArgument(threads));
    search::CostasArrays arrays;
    watched.run([&] { arrays = search::costasArrays(static_cast<int>(order), watched.control); },
                progress);
    py::array_t<std::int32_t> rows(
        {static_cast<py::ssize_t>(arrays.count()), static_cast<py::ssize_t>(order)});
    std::copy(arrays.hops.begin(), arrays.hops.end(), rows.mutable_data());
    return rows;
}

bool isCostas(const py::array_t<long long, py::array::c_style | py::array::forcecast>& hops) {
    if (hops.ndim() != 1) raise(PyExc_ValueError, "hop values must be a one-dimensional sequence");
    const py::ssize_t n = hops.shape(0);
    if (n < 1 || n > search::mostCostasOrder) return false;
    std::vector<int> values(static_cast<std::size_t>(n));
    for (py::ssize_t c = 0; c < n; ++c) {
        const long long v = hops.data()[c];
        if (v < 0 || v >= n) return false;
        values[c] = static_cast<int>(v);
    }
    return search::isCostas(values.data(), static_cast<int>(n));
}

py::tuple searchCodes(const py::object& period, const py::object& slots, const py::object& count,
                      const py::object& maxCross, const py::object& maxAuto, std::uint64_t seed,
                      double timeLimit, const py::object& threads, const py::object& progress) {
    search::FamilyBounds bounds;
    bounds.period = intArgument(period, "the period");
    bounds.slots = intArgument(slots, "the number of slots");
    bounds.count = intArgument(count, "the count");
    bounds.maxCross = intArgument(maxCross, "max_cross");
    bounds.maxAuto = intArgument(maxAuto, "max_auto");
    Watched watched(threadsArgument(threads));
    search::FamilyOptions options;
    options.seed = seed;
    options.timeLimit = timeLimit;
    options.control = watched.control;
    search::FamilyResult result;
    watched.run([&] { result = search::searchFamily(bounds, options); }, progress);
    const char* outcome = "found";
    if (result.outcome == search::FamilyResult::Outcome::impossible) outcome = "impossible";
    if (result.outcome == search::FamilyResult::Outcome::timedOut) outcome = "timed out";
    return py::make_tuple(outcome, result.codes, result.reason, result.exhaustive, result.steps,
                          result.known);
}

}  // namespace

void register_search(py::module_& m) {
    m.def("costas_arrays", &costasArrays, py::arg("n"), py::arg("threads"), py::arg("progress"));
    m.def("is_costas", &isCostas, py::arg("hops"));
    m.def("search_codes", &searchCodes, py::arg("period"), py::arg("slots"), py::arg("count"),
          py::arg("max_cross"), py::arg("max_auto"), py::arg("seed"), py::arg("time_limit"),
          py::arg("threads"), py::arg("progress"));
}

}  // namespace hopsim::python
