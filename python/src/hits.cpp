// Hits of two codes: the hit matrix and its three figures, aperiodic or with
// the time shift taken modulo the common period, both from the library's hit
// kernel.  A long pair is cut into ranges of shifts that the library's loop
// computes on every core, while this thread answers Ctrl-C.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "binding.h"
#include "hitkernel.h"
#include "pairstats.h"
#include "parallel.h"
#include "sizes.h"

namespace hopsim::python {

namespace {

py::handle hitStatsType;
const char* const hitStatsDoc =
    "The three figures of a pair of codes: the largest hit count over every shift (the zero "
    "shift included), the largest count strictly below it (0 if none), and the mean of the "
    "non-zero counts (0.0 if none).";

// Pieces for each thread a pair's cost feeds, so that threads that start
// late or run slower leave their share to the others.
constexpr long long piecesPerThread = 4;

// The horizontal shifts of a pair cut into pieces of about the engine's
// piece cost each, so that a stop is seen within a piece's time, and into at
// least a few pieces for each thread the cost feeds.  The cost counts the
// pulse pairs and the `written` cells of a matrix, four cells a pair's
// worth (the matrix's fresh pages are touched once for a thousand cells).
struct ShiftPieces {
    int first;
    int last;
    long long cost;
    std::size_t count;

    ShiftPieces(const HopCode& a, const HopCode& b, bool periodic, long long written = 0)
        : first(periodic ? 0 : 1 - b.tellPeriod()), last(a.tellPeriod() - 1),
          cost(
              std::max(static_cast<long long>(a.tellPeriod()) * b.tellPeriod() + written / 4, 1LL)),
          count(static_cast<std::size_t>(
              std::min<long long>(std::max<long long>(cost / PairPlan::pieceCost + 1,
                                                      piecesPerThread * threadsFor(cost, shifts())),
                                  shifts()))) {}

    int firstOf(std::size_t k) const { return first + static_cast<int>(shifts() * k / count); }
    int lastOf(std::size_t k) const {
        return first + static_cast<int>(shifts() * (k + 1) / count) - 1;
    }

    long long shifts() const { return static_cast<long long>(last) - first + 1; }
};

// Below this cost (a few milliseconds) a pair is computed at once on the
// calling thread and the pool's, without the GIL: Ctrl-C waits no longer
// than that, and the pool's threads are awake within microseconds.
constexpr long long fewPulsePairs = 1 << 22;

void runPieces(const ShiftPieces& pieces, const std::function<void(std::size_t k)>& work) {
    if (pieces.cost < fewPulsePairs) {
        // Work for one thread keeps the GIL: releasing it costs more.
        if (threadsFor(pieces.cost, pieces.count) <= 1) {
            for (std::size_t k = 0; k < pieces.count; ++k) work(k);
            return;
        }
        const py::gil_scoped_release released;
        forEachInParallel(pieces.count, pieces.cost, work);
        return;
    }
    std::atomic<bool> stop{false};
    runInterruptibly(
        [&] {
            forEachInParallel(pieces.count, pieces.cost, [&](std::size_t k) {
                if (stop.load(std::memory_order_relaxed)) stopWork(stoppedReason);
                work(k);
            });
        },
        stop);
}

void requirePeriodicPair(const HopCode& a, const HopCode& b, bool periodic) {
    if (periodic) hitkernel::requireCommonPeriod(a, b);
}

// The counts of one horizontal shift are one column of the matrix: the
// matrix is laid out column by column (Fortran order), so that the kernel
// writes each shift's counts next to each other.
py::array hitMatrix(const HopCode& a, const HopCode& b, bool periodic) {
    requirePeriodicPair(a, b, periodic);
    const py::ssize_t rows = static_cast<py::ssize_t>(a.tellHops()) + b.tellHops() - 1;
    const py::ssize_t columns = periodic
                                    ? static_cast<py::ssize_t>(a.tellPeriod())
                                    : static_cast<py::ssize_t>(a.tellPeriod()) + b.tellPeriod() - 1;
    requireAffordable(
        sizeProduct(sizeProduct(countOf(rows), countOf(columns)), sizeof(std::int32_t)),
        "a hit matrix of " + std::to_string(rows) + " x " + std::to_string(columns) + " cells");
    // numpy's zeros takes memory the system has zeroed already: only the cells
    // with hits are written.
    auto matrix = py::array_t<std::int32_t, py::array::f_style>::ensure(
        py::module_::import("numpy").attr("zeros")(py::make_tuple(rows, columns), "int32", "F"));
    std::int32_t* const cells = matrix.mutable_data();
    // Column index of horizontal shift h.
    const py::ssize_t zeroColumn = periodic ? 0 : b.tellPeriod() - 1;
    const ShiftPieces pieces(a, b, periodic, static_cast<long long>(rows) * columns);
    runPieces(pieces, [&](std::size_t k) {
        const int first = pieces.firstOf(k);
        const int last = pieces.lastOf(k);
        if (periodic) {
            hitkernel::addHitsTo<true>(a, b, first, last, cells, zeroColumn);
        } else {
            hitkernel::addHitsTo<false>(a, b, first, last, cells, zeroColumn);
        }
    });
    return matrix;
}

py::object hitStats(const HopCode& a, const HopCode& b, bool periodic) {
    requirePeriodicPair(a, b, periodic);
    const ShiftPieces pieces(a, b, periodic);
    std::vector<hitkernel::HitFigures> parts(pieces.count);
    runPieces(pieces, [&](std::size_t k) {
        parts[k] = periodic ? hitkernel::figuresOf<true>(a, b, pieces.firstOf(k), pieces.lastOf(k))
                            : hitkernel::figuresOf(a, b, pieces.firstOf(k), pieces.lastOf(k));
    });
    hitkernel::HitFigures figures;
    for (const hitkernel::HitFigures& part : parts) figures.merge(part);
    return hitStatsType(figures.maximum, figures.subMaximum, figures.mean());
}

}  // namespace

void register_hits(py::module_& m) {
    hitStatsType = figuresTuple(m, "HitStats", hitStatsDoc);

    m.def("hit_matrix", &hitMatrix, py::arg("a"), py::arg("b"), py::arg("periodic") = false,
          R"(The hits of code b against code a under every relative shift.

An int32 array; m[v + b.slots - 1, column] counts the columns c and slots r
at which a occupies (r, c) and b occupies (r - v, c - h), that is b moved h
frames later and v slots higher.  Aperiodic (the default), the shape is
(a.slots + b.slots - 1, a.period + b.period - 1), column h + b.period - 1
holds shift h and shifts never wrap around.  With periodic=True both codes
have one period np (ValueError otherwise), the time shift is taken modulo
np: b's column c - h is read as (c - h) mod np, and the shape is
(a.slots + b.slots - 1, np), column h holding shift h = 0 ... np - 1; the
slot shift never wraps.  hopsim.shifts(a, b, periodic) gives both axes.
The array is in Fortran order; a long matrix is filled on every core without
the GIL, and Ctrl-C stops it.)");
    m.def("hit_stats", &hitStats, py::arg("a"), py::arg("b"), py::arg("periodic") = false,
          R"(The three figures of hit_matrix(a, b, periodic) as HitStats(maximum, submaximum,
mean), computed without building the matrix: the largest count (zero shift
included), the largest count strictly below it (0 if none), and the mean of
the non-zero counts (0.0 if none).)");
}

}  // namespace hopsim::python
