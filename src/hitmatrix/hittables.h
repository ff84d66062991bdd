// The tables and sweeps of hit figures as data: the figures of every pair of
// two code lists, handed to a sink in the order of the lines, and the
// averages of a family at every value of a sweep.  The caller decides what
// to show of them (the console writes a progress line per pair).
#ifndef HOPSIM_HITTABLES_H
#define HOPSIM_HITTABLES_H

#include <functional>
#include <vector>

#include "hitkernel.h"
#include "hitmatrix.h"
#include "hopcode.h"
#include "pairstats.h"
#include "sizes.h"

namespace hopsim {

// The figures of one pair: maximum, subMaximum and mean().
using PairFigures = hitkernel::HitFigures;

// Receives the figures of pair (row code i, column code j), pair after pair
// in the order of the lines, on the thread that runs the table.
using PairSink = std::function<void(int i, int j, const PairFigures& figures)>;

// Sums of the figures over the pairs, added in the order of the pairs: the
// maxima and submaxima exactly, the means in double precision.
struct FigureSums {
    long long maxima = 0;
    long long subMaxima = 0;
    double means = 0.0;
    long long pairs = 0;

    void add(const PairFigures& figures) {
        maxima += figures.maximum;
        subMaxima += figures.subMaximum;
        means += figures.mean();
        ++pairs;
    }

    // Sets the three averages over the pairs on a table (HitStatistics) or a
    // swept value (HitStatParameter).
    template <class Record>
    void setAveragesOf(Record& record) const {
        record.setMaxAverage(static_cast<double>(maxima) / pairs);
        record.setSubMaxAverage(static_cast<double>(subMaxima) / pairs);
        record.setMeanAverage(means / pairs);
    }
};

// How a table runs: the share of its pieces among the processes of a job
// (all here by default) and the figures it starts with (a resumed run).
struct TableOptions {
    PieceShare* share = nullptr;
    const KnownPairs<PairFigures>* known = nullptr;
    // Time shifts taken modulo the pair's common period.
    bool periodic = false;
    // Keeps the finished figures (a checkpoint) and supplies those it knows.
    TableRecord* record = nullptr;
    // The threads, the progress (pairs handed over of all) and the stop.
    Control control;
};

// What a table of rows x columns pairs holds while it runs: the pair
// engine's plan and figures, and, with `kept`, a HitStatistics record of
// every pair for the reports.  A list against itself (`oneList`) has at
// most one representative for a pair and its swapped pair.
MemoryNeeds& addTableNeeds(MemoryNeeds& needs, long long rows, long long columns, bool kept,
                           bool oneList);

// What a record of such a table (a checkpoint) holds while the run lasts:
// the figures of every representative.
MemoryNeeds& addRecordNeeds(MemoryNeeds& needs, long long rows, long long columns, bool oneList);

// What `codes` codes of `columns` columns each hold.
MemoryNeeds& addCodeNeeds(MemoryNeeds& needs, long long codes, long long columns);

// Computes the figures of every pair (row code i, column code j) and hands
// them to sink in the order of the lines; returns their sums.  A pair whose
// swapped pair (j, i) or mirrored pair (reversed i, reversed j) came before
// takes its figures: the hit matrix of the swapped pair is the point
// reflection of that of (i, j), the matrix of the mirrored pair its
// reflection along the horizontal shift, so all hold the same counts.  A
// failure in a thread (memory, or one thrown by the sink) stops the others
// and is rethrown here; no pair is handed over after it.
FigureSums hitTable(const std::vector<const HopCode*>& rowCodes,
                    const std::vector<const HopCode*>& columnCodes, const PairSink& sink = nullptr,
                    const TableOptions& options = {});

// What a sweep tells its caller while it runs, every hook optional: before
// the codes of a value are built (with `trace`, their constructors write
// their trace lines), before their pairs are computed, each pair's figures, and after
// the value's figures (before its codes are released).
struct SweepHooks {
    std::function<void(int parameter)> creating;
    std::function<void(int parameter)> calculating;
    PairSink pair;
    std::function<void(int parameter)> done;
    PieceShare* share = nullptr;
    // Keeps the finished figures of every table of the sweep, in turn.
    TableRecord* record = nullptr;
    // Time shifts taken modulo the codes' common period.
    bool periodic = false;
    // Whether the sweep's codes write their trace lines: the console asks for
    // them, any other caller gets the figures alone and sees nothing.
    hopsim::Trace trace = hopsim::Trace::off;
    // The threads of each table, the progress (the pairs of every family
    // handed over of all, in the order of the families) and the stop.
    Control control;
};

// A family a sweep visits: the swept value (the prime p, or the
// multiplicity m), its number of codes and their period.
struct SweptFamily {
    int parameter = 0;
    int codes = 0;
    long long period = 0;
};

// The families hopsSweep visits, in order, without building them; refused
// as the sweep refuses them when memory cannot hold the largest (and, when
// `recorded`, the figures a record keeps of every family).
std::vector<SweptFamily> hopsSweepFamilies(int left, int right, bool recorded = false);

// The families multiplicitySweep visits, in order, likewise.
std::vector<SweptFamily> multiplicitySweepFamilies(int hops, int maxMultiplicity,
                                                   bool recorded = false);

// The hyperbolic congruence families of period p - 1 for the entries p of
// sweptPrimes with left <= p <= right, in ascending order: one record per
// entry, its parameter p and the averages of the figures of every ordered
// pair of the family.
std::vector<HitStatParameter> hopsSweep(int left, int right, const SweepHooks& hooks = {});

// The extended families of base period `hops` for the multiplicities m = 1
// ... min(hops / 2, maxMultiplicity): one record per multiplicity, its
// parameter m and the averages over every ordered pair of its hops / m codes.
std::vector<HitStatParameter> multiplicitySweep(int hops, int maxMultiplicity,
                                                const SweepHooks& hooks = {});

}  // namespace hopsim

#endif
