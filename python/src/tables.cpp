// The pair table: the figures of every pair of two code lists, from the
// library's pair engine, with progress and Ctrl-C answered from here.
#include <pybind11/stl.h>

#include <climits>
#include <cstdint>

#include "binding.h"
#include "pairstats.h"

namespace hopsim::python {

namespace {

py::handle hitTableType;
const char* const hitTableDoc =
    "The figures of every pair of two code lists: maximum and submaximum (int32) and mean "
    "(float64), each of shape (rows, columns); entry [i, j] is row code i against column "
    "code j.";

// The hit figures of a pair, as the engine's hit kind computes them, except
// that a table being stopped throws from its next piece: the engine then
// stops its threads and hands the exception to its caller.
struct StoppableHits {
    using Figures = HitKind::Figures;

    const HitKind& hits;
    const std::atomic<bool>& stop;

    PairWork workOf(int i, int j) const { return hits.workOf(i, j); }
    Figures compute(const PairPiece& piece) const {
        if (stop.load(std::memory_order_relaxed)) throw Stopped{};
        return hits.compute(piece);
    }
    void merge(Figures& into, const Figures& part) const { hits.merge(into, part); }
};

// The engine runs on the binding's own thread; this thread reports progress
// and looks for Ctrl-C meanwhile.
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
    const long long pairs = static_cast<long long>(rows) * columns;

    std::atomic<long long> done{0};
    std::atomic<bool> stop{false};
    long long reported = -1;
    runInterruptibly(
        [&] {
            const ThreadLimit limit(threads);
            const HitKind hits{rowCodes, columnCodes, periodic};
            const StoppableHits kind{hits, stop};
            const PairPlan plan(classesOf(rowCodes, columnCodes), HitKind::symmetries,
                                [&](int i, int j) { return hits.workOf(i, j); });
            everyPair(kind, plan, [&](int i, int j, const StoppableHits::Figures& figures) {
                const py::ssize_t at = static_cast<py::ssize_t>(i) * columns + j;
                maximum[at] = figures.maximum;
                subMaximum[at] = figures.subMaximum;
                mean[at] = figures.mean();
                done.fetch_add(1, std::memory_order_relaxed);
            });
        },
        stop,
        [&] {
            const long long now = done.load(std::memory_order_relaxed);
            if (!progress.is_none() && now != reported) {
                progress(now, pairs);
                reported = now;
            }
        });
    return hitTableType(maxima, subMaxima, means);
}

}  // namespace

void register_tables(py::module_& m) {
    hitTableType = figuresTuple(m, "HitTable", hitTableDoc);
    m.attr("swept_primes") = std::vector<int>(sweptPrimes.begin(), sweptPrimes.end());
    m.def("hit_table", &hitTable, py::arg("rows"), py::arg("columns"), py::arg("threads"),
          py::arg("progress"), py::arg("periodic") = false);
}

}  // namespace hopsim::python
