// Hits of two codes: the hit matrix and its three figures, aperiodic or with
// the time shift taken modulo the common period, both from the library's hit
// kernel.  A long pair is cut into ranges of shifts that the library's loop
// computes on every core, while this thread answers Ctrl-C; the pieces are
// those of the library's pair plan.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "binding.h"
#include "hitkernel.h"
#include "pairplan.h"
#include "pairstats.h"
#include "parallel.h"
#include "sizes.h"

namespace hopsim::python {

namespace {

py::handle hitStatsType;
const char* const hitStatsDoc = R"(The three figures of a pair of codes, a named tuple.

Attributes
----------
maximum : int
    The largest hit count over every shift, the zero shift included.
submaximum : int
    The largest count strictly below the maximum, 0 if there is none.
mean : float
    The mean of the non-zero counts, 0.0 if there is none.
)";

// One pair as the library's table engine sees it: the hit kind of the pair
// alone and its plan, which cuts the pair's horizontal shifts into pieces of
// about the engine's piece cost each, so that a stop is seen within a
// piece's time.  The work is the hit kind's, plus the `written` cells of a
// matrix, four cells a pulse pair's worth (the matrix's fresh pages are
// touched once for a thousand cells).  The kind refuses a periodic pair of
// two periods.
struct OnePair {
    std::vector<const HopCode*> rows;
    std::vector<const HopCode*> columns;
    HitKind kind;
    PairWork work;
    PairPlan plan;

    OnePair(const HopCode& a, const HopCode& b, bool periodic, long long written = 0)
        : rows{&a}, columns{&b}, kind{rows, columns, periodic},
          work(withCells(kind.workOf(0, 0), written)),
          plan(classesByPosition(1, 1, false), {}, [this](int, int) { return work; }) {}
    OnePair(const OnePair&) = delete;
    OnePair& operator=(const OnePair&) = delete;

    static PairWork withCells(PairWork work, long long written) {
        work.cost += written / 4;
        return work;
    }
};

// Below this cost (a few milliseconds) a pair is computed at once on the
// calling thread and the pool's, without the GIL: Ctrl-C waits no longer
// than that, and the pool's threads are awake within microseconds.
constexpr long long fewPulsePairs = 1 << 22;

// Calls work(k, piece) for every piece k of the pair's plan.
void runPieces(const OnePair& pair,
               const std::function<void(std::size_t k, const PairPiece& piece)>& work) {
    const PairPlan& plan = pair.plan;
    if (pair.work.cost < fewPulsePairs) {
        // Work for one thread keeps the GIL: releasing it costs more.
        if (threadsFor(pair.work.cost, plan.pieceCount()) <= 1) {
            for (std::size_t k = 0; k < plan.pieceCount(); ++k) work(k, plan.piece(k));
            return;
        }
        const py::gil_scoped_release released;
        forEachInParallel(plan.pieceCount(), pair.work.cost,
                          [&](std::size_t k) { work(k, plan.piece(k)); });
        return;
    }
    std::atomic<bool> stop{false};
    runInterruptibly(
        [&] {
            forEachInParallel(plan.pieceCount(), pair.work.cost, [&](std::size_t k) {
                if (stop.load(std::memory_order_relaxed)) stopWork(stoppedReason);
                work(k, plan.piece(k));
            });
        },
        stop);
}

// The counts of one horizontal shift are one column of the matrix: the
// matrix is laid out column by column (Fortran order), so that the kernel
// writes each shift's counts next to each other.
py::array hitMatrix(const HopCode& a, const HopCode& b, bool periodic) {
    const py::ssize_t rows = static_cast<py::ssize_t>(a.tellHops()) + b.tellHops() - 1;
    const py::ssize_t columns = periodic
                                    ? static_cast<py::ssize_t>(a.tellPeriod())
                                    : static_cast<py::ssize_t>(a.tellPeriod()) + b.tellPeriod() - 1;
    const OnePair pair(a, b, periodic, static_cast<long long>(rows) * columns);
    MemoryNeeds("a hit matrix of " + std::to_string(rows) + " x " + std::to_string(columns) +
                " cells")
        .array<std::int32_t>(sizeProduct(countOf(rows), countOf(columns)), "cells")
        .require();
    // numpy's zeros takes memory the system has zeroed already: only the cells
    // with hits are written.
    auto matrix = py::array_t<std::int32_t, py::array::f_style>::ensure(
        py::module_::import("numpy").attr("zeros")(py::make_tuple(rows, columns), "int32", "F"));
    std::int32_t* const cells = matrix.mutable_data();
    // Column index of horizontal shift h.
    const py::ssize_t zeroColumn = periodic ? 0 : b.tellPeriod() - 1;
    runPieces(pair, [&](std::size_t, const PairPiece& piece) {
        if (periodic) {
            hitkernel::addHitsTo<true>(a, b, piece.first, piece.last, cells, zeroColumn);
        } else {
            hitkernel::addHitsTo<false>(a, b, piece.first, piece.last, cells, zeroColumn);
        }
    });
    return matrix;
}

py::object hitStats(const HopCode& a, const HopCode& b, bool periodic) {
    const OnePair pair(a, b, periodic);
    std::vector<HitKind::Figures> parts(pair.plan.pieceCount());
    runPieces(pair,
              [&](std::size_t k, const PairPiece& piece) { parts[k] = pair.kind.compute(piece); });
    HitKind::Figures figures;
    for (const HitKind::Figures& part : parts) pair.kind.merge(figures, part);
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
    m.def("_require_common_period", &hitkernel::requireCommonPeriod, py::arg("a"), py::arg("b"),
          "Refuses a periodic pair of codes of two periods.");
    m.def("hit_stats", &hitStats, py::arg("a"), py::arg("b"), py::arg("periodic") = false,
          R"(The three figures of hit_matrix(a, b, periodic) as HitStats(maximum, submaximum,
mean), computed without building the matrix: the largest count (zero shift
included), the largest count strictly below it (0 if none), and the mean of
the non-zero counts (0.0 if none).)");
}

}  // namespace hopsim::python
