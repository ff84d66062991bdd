#include "undesiredhits.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "failure.h"
#include "hopcode.h"
#include "pulsetrain.h"
#include "sizes.h"

namespace hopsim {

namespace {

// Below this many pairs of codes a pair is cut into ranges of lags.
constexpr long long fewPairs = 256;

// The undesired hits of a pair of codes: the maximum of their cross-
// correlation, or the submaximum of a code's auto-correlation.  A pair is
// cut into ranges of windows of lags; the figures of the pieces join.
struct UndesiredHitKind {
    using Figures = CorrelationPeaks;

    const std::vector<PulseTrain>& trains;
    // Cutting pairs costs a search per left pulse and piece; only a table of
    // few pairs needs it to keep every core busy.
    bool cut;

    // The row code's sequence on the left: the mirrored entry takes the
    // figures of the pair below the diagonal, S(i) x S(j) with j < i.
    const PulseTrain& left(int i, int j) const { return trains[std::max(i, j)]; }
    const PulseTrain& right(int i, int j) const { return trains[std::min(i, j)]; }

    PairWork workOf(int i, int j) const {
        const long long pulsePairs = static_cast<long long>(left(i, j).positions().size()) *
                                     static_cast<long long>(right(i, j).positions().size());
        const int windows = cut ? lagWindows(left(i, j), right(i, j)) : 1;
        return {0, windows - 1, std::max(pulsePairs, 1LL)};
    }
    Figures compute(const PairPiece& piece) const {
        thread_local LagCounts scratch;
        const LagWindows windows = cut ? LagWindows{piece.first, piece.last} : LagWindows{};
        const PulseTrain& a = left(piece.i, piece.j);
        const PulseTrain& b = right(piece.i, piece.j);
        if (piece.i == piece.j) return correlationPeaks(a, b, scratch, windows);
        return {correlationMaximum(a, b, scratch, windows), 0.0f};
    }
    void merge(Figures& into, const Figures& part) const { into = joinedPeaks(into, part); }
};

}  // namespace

std::vector<float> undesiredHitTable(int hops, int multiplicity, const UndesiredHitHooks& hooks) {
    if (multiplicity < 1) {
        refuse("the multiplicity must be at least 1, not " + std::to_string(multiplicity));
    }
    // Chips of one code period, multiplicity x hops x hops; the auto-
    // correlations are the longest sequences, 2 L - 1 chips.
    const long long columns = static_cast<long long>(multiplicity) * hops;
    const long long chips =
        hops <= 0 || columns <= 0
            ? 0
            : (columns > INT_MAX ? static_cast<long long>(INT_MAX) + 1 : columns * hops);
    if (2 * chips - 1 > INT_MAX) {
        refuseBeyondRange(
            "the correlations of these codes would have more chips than the int range holds");
    }
    // No hops (or fewer than the multiplicity) means no code at all.
    const int n = hops / multiplicity > 0 ? hops / multiplicity : 0;
    // A code's sequence while its pulses are taken, the pulses of every
    // code, the table and the engine's figures are held at once.
    MemoryNeeds needs("the sequences of " + std::to_string(n) + " codes of " +
                      std::to_string(chips) + " chips");
    needs.array<float>(sizeProduct(countOf(n), countOf(chips + 2)), "sequences");
    needs.array<float>(sizeProduct(countOf(n), countOf(n)), "table");
    needs.bytes(sizeProduct(sizeProduct(countOf(n), countOf(n)),
                            PairPlan::bytesPerPair + PairPlan::bytesPerRepresentative +
                                sizeof(CorrelationPeaks) + TableRun::bytesPerRepresentative),
                "figures while the table runs");
    if (hooks.record != nullptr) {
        needs.array<CorrelationPeaks>(sizeProduct(countOf(n), countOf(n)), "recorded figures");
    }
    needs.require();
    if (hooks.creating) hooks.creating();
    // Only the pulses of each sequence are kept: multiplicity x hops of
    // multiplicity x hops x hops chips.
    std::vector<PulseTrain> trains;
    trains.reserve(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        hooks.control.checkStop();
        const HyperExtHopCode code(multiplicity, hops, k, hooks.trace);
        const std::unique_ptr<THSequence> sequence(code.giveTHSequence());
        trains.emplace_back(*sequence);
    }
    std::vector<float> hits(static_cast<std::size_t>(n) * n, 0.0f);
    const UndesiredHitKind kind{trains, static_cast<long long>(n) * (n + 1) / 2 < fewPairs};
    const PairPlan plan(classesByPosition(n, n, true), {true, false},
                        [&kind](int i, int j) { return kind.workOf(i, j); });
    everyPair(
        kind, plan,
        [&](int i, int j, const UndesiredHitKind::Figures& figures) {
            hits[static_cast<std::size_t>(i) * n + j] =
                i == j ? figures.submaximum : figures.maximum;
        },
        hooks.share != nullptr ? *hooks.share : everythingHere(), nullptr, hooks.record,
        hooks.control);
    return hits;
}

}  // namespace hopsim
