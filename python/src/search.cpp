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
    // The search polls this flag through the pointer in control, while runInterruptibly holds the
    // same flag on the waiting side.
    std::atomic<bool> stop{false};
    std::atomic<long long> done{0};
    std::atomic<long long> total{0};
    // Tells a search that has reported 0 from one that has not reported yet; without it the
    // counters' initial zeros would reach the Python callable.
    std::atomic<bool> started{false};
    // The last value handed to Python, used by the waiting thread alone and so not atomic. It
    // starts at -1 so that a first report of 0 still counts as new.
    long long reported = -1;
    Control control;

    // The control points back into this object, to stop and through the captured this, so a
    // Watched must outlive the search it controls. Its atomic members make it impossible to copy
    // or move, which keeps those pointers valid.
    explicit Watched(int threads) {
        control.threads = threads;
        control.stop = &stop;
        // Called from the search's side, so it touches no Python object and only stores numbers;
        // the call into Python is left to the tick in run.
        control.progress = [this](long long now, long long of) {
            total.store(of, std::memory_order_relaxed);
            done.store(now, std::memory_order_relaxed);
            started.store(true, std::memory_order_release);
        };
    }

    // Runs work to its end while the tick passes progress on. The tick samples the counters, so it
    // may skip values: if done goes 3, 4, 5 between two ticks, Python sees only 5, and a further
    // tick at 5 reports nothing.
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
                // Set only after the call has returned, so a value counts as reported only once
                // the callable has taken it.
                reported = now;
            }
        });
    }
};

// Shared by every entry point that takes an order, so that they refuse with the same words. The
// range is checked on the long long before the cast; otherwise 2^32 + 5 could wrap to 5 and pass.
int costasOrder(const py::object& orderArgument) {
    const long long order = integer(orderArgument, "the order n");
    if (order < 1 || order > search::mostCostasOrder) {
        raise(PyExc_ValueError, "the order n must lie in 1 ... " +
                                    std::to_string(search::mostCostasOrder) + ", not " +
                                    std::to_string(order));
    }
    return static_cast<int>(order);
}

// Turns hops laid end to end into one row per array: 12 values of order 4 become 3 rows, and an
// empty vector becomes an array of shape (0, order). The length must be a multiple of order, since
// the copy writes every value while the array has room only for whole rows.
py::array_t<std::int32_t> rowsOf(const std::vector<int>& hops, int order) {
    py::array_t<std::int32_t> rows(
        {static_cast<py::ssize_t>(hops.size() / order), static_cast<py::ssize_t>(order)});
    std::copy(hops.begin(), hops.end(), rows.mutable_data());
    return rows;
}

// Both arguments are converted before the search starts, so a bad one raises at once. The search
// fills arrays by reference, and it is read only after run has returned.
py::array_t<std::int32_t> costasArrays(const py::object& orderArgument, const py::object& threads,
                                       const py::object& progress) {
    const int order = costasOrder(orderArgument);
    Watched watched(threadsArgument(threads));
    search::CostasArrays arrays;
    watched.run([&] { arrays = search::costasArrays(order, watched.control); }, progress);
    return rowsOf(arrays.hops, order);
}

// The pieces a batch or cluster run of the Costas enumeration shares out: the
// subtrees' prefixes, the representatives under one prefix (run without the
// GIL, Ctrl-C stops it) and the eight images of representatives gathered in
// subtree order, which give the rows costas_arrays returns.
std::vector<std::vector<int>> costasSubtreesOf(const py::object& orderArgument) {
    return search::costasSubtrees(costasOrder(orderArgument));
}

py::tuple costasInSubtreesOf(const py::object& orderArgument,
                             const std::vector<std::vector<int>>& prefixes) {
    // A prefix that no array extends (or that breaks the symmetry's choice of
    // representatives) simply has none.
    const int order = costasOrder(orderArgument);
    // All prefixes are checked before any is searched, so a bad one late in the list costs no
    // search time. A prefix as long as the order is allowed: it is already a whole row.
    for (const std::vector<int>& prefix : prefixes) {
        if (prefix.empty() || static_cast<int>(prefix.size()) > order) {
            raise(PyExc_ValueError,
                  "a prefix holds 1 ... " + std::to_string(order) + " hop values");
        }
    }
    // This search reports no progress, so a flag of its own does in place of a Watched. It lives
    // in this frame together with the results that the work fills by reference.
    std::atomic<bool> stop{false};
    long long nodes = 0;
    std::vector<int> representatives;
    runInterruptibly(
        [&] {
            for (const std::vector<int>& prefix : prefixes) {
                const std::vector<int> found = search::costasInSubtree(order, prefix, nodes, &stop);
                // Appending in the order of the prefixes keeps the representatives in subtree
                // order, on which the row order after expand_by_symmetries depends.
                representatives.insert(representatives.end(), found.begin(), found.end());
            }
        },
        stop);
    return py::make_tuple(rowsOf(representatives, order), nodes);
}

py::array_t<std::int32_t> expandBySymmetriesOf(
    const py::object& orderArgument,
    const py::array_t<long long, py::array::c_style | py::array::forcecast>& representatives) {
    // The order comes first because the shape check, the range of the hop values and the split
    // into rows all rest on it.
    const int order = costasOrder(orderArgument);
    if (representatives.ndim() != 2 || representatives.shape(1) != order) {
        raise(PyExc_ValueError,
              "representatives are rows of " + std::to_string(order) + " hop values each");
    }
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(representatives.size()));
    for (py::ssize_t r = 0; r < representatives.shape(0); ++r) {
        // The C-order conversion makes each row contiguous, so a pointer to its first value
        // reaches all the others.
        const long long* row = representatives.data(r, 0);
        for (int c = 0; c < order; ++c) {
            // Checked while still long long, so the cast below cannot change a value, and before
            // isCostas sees the row.
            if (row[c] < 0 || row[c] >= order) {
                raise(PyExc_ValueError,
                      "a representative's hop values lie in 0 ... " + std::to_string(order - 1));
            }
            rows.push_back(static_cast<int>(row[c]));
        }
        // The row just appended is the last order values of rows: with order 3 and r = 1, rows
        // holds 6 values and the check starts at index 3.
        if (!search::isCostas(rows.data() + rows.size() - order, order)) {
            raise(PyExc_ValueError, "representative " + std::to_string(r) + " is no Costas array");
        }
    }
    return rowsOf(search::expandBySymmetries(order, rows), order);
}

// Answers false, without raising, for hop values that cannot form a Costas array; only input that
// is not one-dimensional is an error.
bool isCostas(const py::array_t<long long, py::array::c_style | py::array::forcecast>& hops) {
    if (hops.ndim() != 1) raise(PyExc_ValueError, "hop values must be a one-dimensional sequence");
    const py::ssize_t n = hops.shape(0);
    // An empty sequence, or one longer than the library's largest order, ends here, so the casts
    // of n to int below are in range.
    if (n < 1 || n > search::mostCostasOrder) return false;
    std::vector<int> values(static_cast<std::size_t>(n));
    for (py::ssize_t c = 0; c < n; ++c) {
        const long long v = hops.data()[c];
        // Hop values count from 0, so 1, 2, 3 is answered with false: with n = 3 the value 3 is
        // already out of range.
        if (v < 0 || v >= n) return false;
        values[c] = static_cast<int>(v);
    }
    return search::isCostas(values.data(), static_cast<int>(n));
}

// The bounds come as Python objects so that intArgument can refuse each under the name the caller
// used, while pybind11 converts the seed and the time limit itself.
py::tuple searchCodes(const py::object& period, const py::object& slots, const py::object& count,
                      const py::object& maxCross, const py::object& maxAuto, std::uint64_t seed,
                      double timeLimit, const py::object& threads, const py::object& progress) {
    search::FamilyBounds bounds;
    bounds.period = intArgument(period, "period");
    bounds.slots = intArgument(slots, "slots");
    bounds.count = intArgument(count, "count");
    bounds.maxCross = intArgument(maxCross, "max_cross");
    bounds.maxAuto = intArgument(maxAuto, "max_auto");
    Watched watched(threadsArgument(threads));
    search::FamilyOptions options;
    options.seed = seed;
    options.timeLimit = timeLimit;
    // The control is copied, but the copy still points to the flag and counters inside watched, so
    // Ctrl-C and progress work through it. That is why watched is declared before options and must
    // live until run returns.
    options.control = watched.control;
    search::FamilyResult result;
    watched.run([&] { result = search::searchFamily(bounds, options); }, progress);
    const char* outcome = "found";
    if (result.outcome == search::FamilyResult::Outcome::impossible) outcome = "impossible";
    if (result.outcome == search::FamilyResult::Outcome::timedOut) outcome = "timed out";
    // The caller unpacks this tuple by position, so its order is part of the interface. The last
    // entry is the cross bound found in the result's own hits, not the max_cross asked for.
    return py::make_tuple(outcome, handOutCodes(result.codes, bounds.slots), result.reason,
                          result.exhaustive, result.steps, result.known, result.hits.maxCross);
}

}  // namespace

// No argument has a default here, so the Python side must pass each one, with None for progress
// when nobody listens.
void register_search(py::module_& m) {
    m.def("costas_arrays", &costasArrays, py::arg("n"), py::arg("threads"), py::arg("progress"));
    m.def("is_costas", &isCostas, py::arg("hops"));
    m.def("costas_subtrees", &costasSubtreesOf, py::arg("n"));
    m.def("costas_in_subtrees", &costasInSubtreesOf, py::arg("n"), py::arg("prefixes"));
    m.def("expand_by_symmetries", &expandBySymmetriesOf, py::arg("n"), py::arg("representatives"));
    // Read from a freshly built FamilyOptions, so the default that Python sees follows the
    // library's own.
    m.attr("default_time_limit") = search::FamilyOptions{}.timeLimit;
    m.def(
        "_time_limit",
        [](double seconds) {
            // Refuses by throwing, so the return is reached only with a limit the library takes,
            // and the value goes back unchanged. Python can thus check a limit without starting a
            // search.
            search::checkTimeLimit(seconds);
            return seconds;
        },
        py::arg("seconds"), "The time limit, refused unless the library takes it.");
    m.def("search_codes", &searchCodes, py::arg("period"), py::arg("slots"), py::arg("count"),
          py::arg("max_cross"), py::arg("max_auto"), py::arg("seed"), py::arg("time_limit"),
          py::arg("threads"), py::arg("progress"));
}

}  // namespace hopsim::python
