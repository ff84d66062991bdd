// The pair table and the sweeps: the figures of every pair of two code lists
// and the averages of a sweep's families, from the library's tables and
// sweeps, with progress and Ctrl-C answered from here.
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "binding.h"
#include "hittables.h"

namespace hopsim::python {

namespace {

py::handle hitTableType;
const char* const hitTableDoc =
    "The figures of every pair of two code lists: maximum and submaximum (int32) and mean "
    "(float64), each of shape (rows, columns); entry [i, j] is row code i against column "
    "code j.";

// Runs a table or a sweep on the binding's own thread with at most `threads`
// threads, while this thread reports the pairs done of `pairs` to progress
// (if any) and looks for Ctrl-C, which raises the control's stop flag.
void runPairs(int threads, long long pairs, const py::object& progress,
              const std::function<void(const Control& control)>& run) {
    std::atomic<long long> done{0};
    std::atomic<bool> stop{false};
    long long reported = -1;
    Control control;
    control.threads = threads;
    control.stop = &stop;
    control.progress = [&done](long long now, long long) {
        done.store(now, std::memory_order_relaxed);
    };
    runInterruptibly([&] { run(control); }, stop,
                     [&] {
                         const long long now = done.load(std::memory_order_relaxed);
                         if (!progress.is_none() && now != reported) {
                             progress(now, pairs);
                             reported = now;
                         }
                     });
}

py::object hitTable(const py::object& rowSource, const py::object& columnSource,
                    const py::object& threadsAsked, const py::object& progress, bool periodic) {
    // None is every core; more threads than cores are as many as the cores.
    const int threads = threadsArgument(threadsAsked);
    const bool autoTable = columnSource.is_none();
    const CodeList rowList(rowSource, "rows");
    const CodeList columnList(autoTable ? py::none() : columnSource, "columns");
    const std::vector<const HopCode*>& rowCodes = rowList.codes;
    const std::vector<const HopCode*>& columnCodes = autoTable ? rowList.codes : columnList.codes;
    const py::ssize_t rows = static_cast<py::ssize_t>(rowCodes.size());
    const py::ssize_t columns = static_cast<py::ssize_t>(columnCodes.size());

    py::array_t<std::int32_t> maxima({rows, columns});
    py::array_t<std::int32_t> subMaxima({rows, columns});
    py::array_t<double> means({rows, columns});
    std::int32_t* maximum = maxima.mutable_data();
    std::int32_t* subMaximum = subMaxima.mutable_data();
    double* mean = means.mutable_data();
    runPairs(
        threads, static_cast<long long>(rows) * columns, progress, [&](const Control& control) {
            hopsim::hitTable(rowCodes, columnCodes,
                             [&](int i, int j, const PairFigures& figures) {
                                 const py::ssize_t at = static_cast<py::ssize_t>(i) * columns + j;
                                 maximum[at] = figures.maximum;
                                 subMaximum[at] = figures.subMaximum;
                                 mean[at] = figures.mean();
                             },
                             {.periodic = periodic, .control = control});
        });
    return hitTableType(maxima, subMaxima, means);
}

// A bound of a sweep's range: any integer, those beyond the int range as
// the int range's ends (no family lies there).
int rangeBound(const py::handle value, const char* name) {
    const long long bound = integer(value, name);
    return static_cast<int>(std::clamp<long long>(bound, INT_MIN, INT_MAX));
}

// A sweep as the library runs it: its families (the swept value, the number
// of codes, their period) and the three averages of each, as arrays.
py::tuple sweep(const std::vector<SweptFamily>& families, const py::object& threadsAsked,
                const py::object& progress,
                const std::function<std::vector<HitStatParameter>(const SweepHooks&)>& run,
                bool periodic) {
    const int threads = threadsArgument(threadsAsked);
    long long pairs = 0;
    for (const SweptFamily& family : families) {
        pairs += static_cast<long long>(family.codes) * family.codes;
    }
    std::vector<HitStatParameter> records;
    runPairs(threads, pairs, progress, [&](const Control& control) {
        SweepHooks hooks;
        hooks.control = control;
        hooks.periodic = periodic;
        hooks.trace = packageTrace;
        records = run(hooks);
    });
    const auto count = static_cast<py::ssize_t>(families.size());
    py::array_t<std::int64_t> parameter(count);
    py::array_t<std::int64_t> codes(count);
    py::array_t<std::int64_t> period(count);
    py::array_t<double> maximum(count);
    py::array_t<double> subMaximum(count);
    py::array_t<double> mean(count);
    for (py::ssize_t k = 0; k < count; ++k) {
        const SweptFamily& family = families[static_cast<std::size_t>(k)];
        const HitStatParameter& record = records[static_cast<std::size_t>(k)];
        parameter.mutable_at(k) = record.tellParameter();
        codes.mutable_at(k) = family.codes;
        period.mutable_at(k) = family.period;
        maximum.mutable_at(k) = record.tellMaxAverage();
        subMaximum.mutable_at(k) = record.tellSubMaxAverage();
        mean.mutable_at(k) = record.tellMeanAverage();
    }
    return py::make_tuple(parameter, codes, period, maximum, subMaximum, mean);
}

py::tuple sweepHops(const py::object& leftArgument, const py::object& rightArgument,
                    const py::object& threads, const py::object& progress, bool periodic) {
    const int left = rangeBound(leftArgument, "left");
    const int right = rangeBound(rightArgument, "right");
    return sweep(
        hopsSweepFamilies(left, right), threads, progress,
        [&](const SweepHooks& hooks) { return hopsSweep(left, right, hooks); }, periodic);
}

py::tuple sweepMultiplicity(const py::object& hopsArgument, const py::object& mostArgument,
                            const py::object& threads, const py::object& progress, bool periodic) {
    const int hops = intArgument(hopsArgument, "hops");
    const int most = rangeBound(mostArgument, "max_multiplicity");
    return sweep(
        multiplicitySweepFamilies(hops, most), threads, progress,
        [&](const SweepHooks& hooks) { return multiplicitySweep(hops, most, hooks); }, periodic);
}

}  // namespace

void register_tables(py::module_& m) {
    hitTableType = figuresTuple(m, "HitTable", hitTableDoc);
    m.attr("swept_primes") = std::vector<int>(sweptPrimes.begin(), sweptPrimes.end());
    m.def("hit_table", &hitTable, py::arg("rows"), py::arg("columns"), py::arg("threads"),
          py::arg("progress"), py::arg("periodic") = false);
    const char* const sweepDoc =
        "The library's sweep: (swept values, codes of each family, their period, maximum, "
        "submaximum and mean averaged over every ordered pair of each family).";
    m.def("sweep_hops", &sweepHops, py::arg("left"), py::arg("right"), py::arg("threads"),
          py::arg("progress"), py::arg("periodic") = false, sweepDoc);
    m.def("sweep_multiplicity", &sweepMultiplicity, py::arg("hops"), py::arg("max_multiplicity"),
          py::arg("threads"), py::arg("progress"), py::arg("periodic") = false, sweepDoc);
}

}  // namespace hopsim::python
