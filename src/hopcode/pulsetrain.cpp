#include "pulsetrain.h"

#include <algorithm>
#include <climits>

namespace {

// Lags counted at a time: the counts of a window stay in the first-level
// cache while every pulse pair of the window lands in it.
constexpr int windowLags = 16384;
// Integers up to 2^24 are floats, so a float sum of that many products 1 x 1
// is exact after every rounding.
constexpr std::size_t exactCountLimit = std::size_t{1} << 24;
constexpr std::size_t narrowCountLimit = INT16_MAX;

// The largest value and the largest one strictly below it (0 for none), over
// positive values, as the figures of a sequence keep them.
struct TopTwo {
    int maximum = 0;
    int submaximum = 0;

    // Joins the top value of a window and the largest one below it.
    void merge(int top, int below) {
        if (top > maximum) {
            submaximum = std::max(maximum, below);
            maximum = top;
        } else if (top == maximum) {
            submaximum = std::max(submaximum, below);
        } else {
            submaximum = std::max(submaximum, top);
        }
    }
};

// Lag index k = la - 1 - a + b for the pulses at a and b, as chip k of a * b.
// Each window walks every left pulse over the right pulses whose lag falls in
// it; next[p] keeps where left pulse p stopped, so every pair is met once.
// A window's top count and the one below it take a search of the window on
// the vector units, cheaper than following the top at every count.
template <bool withSubmaximum, class Count>
TopTwo countedPeaks(const PulseTrain& a, const PulseTrain& b, int resultLength,
                    std::vector<Count>& counts, std::vector<int>& next) {
    // The counts are all zero between windows, so only a first use fills them.
    if (counts.size() != static_cast<std::size_t>(windowLags)) counts.assign(windowLags, 0);
    const std::span<const int> left = a.positions();
    next.assign(left.size(), 0);
    const int* const right = b.walk();
    Count* const c = counts.data();
    const long long la = a.length();
    TopTwo peaks;
    for (int first = 0; first < resultLength; first += windowLags) {
        bool landed = false;
        for (std::size_t p = 0; p < left.size(); ++p) {
            // Right pulses below end land in this window, at b - offset.
            const long long offset = left[p] + static_cast<long long>(first) - (la - 1);
            const int end = static_cast<int>(std::min<long long>(offset + windowLags, INT_MAX));
            const int start = next[p];
            int q = start;
            for (; right[q] < end; ++q) ++c[right[q] - offset];
            next[p] = q;
            landed |= q != start;
        }
        if (!landed) continue;
        Count top = 0;
        for (int k = 0; k < windowLags; ++k) top = std::max(top, c[k]);
        Count below = 0;
        if constexpr (withSubmaximum) {
            for (int k = 0; k < windowLags; ++k) below = std::max(below, c[k] < top ? c[k] : Count{0});
        }
        std::fill(counts.begin(), counts.end(), Count{0});
        peaks.merge(top, below);
    }
    return peaks;
}

THSequence materialised(const PulseTrain& train) {
    if (!train.unitPulses()) return train.sequence();
    std::vector<float> chips(static_cast<std::size_t>(train.length()), 0.0f);
    for (const int position : train.positions()) chips[static_cast<std::size_t>(position)] = 1.0f;
    return THSequence(train.length(), chips.data(), 0);
}

template <bool withSubmaximum, bool alwaysWide = false>
CorrelationPeaks peaksOf(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch) {
    const long long resultLength = static_cast<long long>(a.length()) + b.length() - 1;
    const std::size_t most = std::min(a.positions().size(), b.positions().size());
    if (!a.unitPulses() || !b.unitPulses() || most > exactCountLimit || resultLength > INT_MAX) {
        const THSequence product = materialised(a) * materialised(b);
        return {product.tellMaximum(), product.tellSubmaximum()};
    }
    const int chips = static_cast<int>(resultLength);
    const TopTwo peaks =
        most <= narrowCountLimit && !alwaysWide
            ? countedPeaks<withSubmaximum>(a, b, chips, scratch.narrow, scratch.next)
            : countedPeaks<withSubmaximum>(a, b, chips, scratch.wide, scratch.next);
    return {static_cast<float>(peaks.maximum), static_cast<float>(peaks.submaximum)};
}

}  // namespace

PulseTrain::PulseTrain(const THSequence& sequence) : chipCount(sequence.tellLength()) {
    const float* chips = sequence.tellChips();
    bool unit = true;
    for (int i = 0; i < chipCount; ++i) {
        if (chips[i] == 0.0f) continue;
        pulsePositions.push_back(i);
        // -0 is a zero chip above; a NaN is no 1 either.
        if (chips[i] != 1.0f) unit = false;
    }
    pulsePositions.push_back(INT_MAX);
    if (!unit) whole.emplace(sequence);
}

CorrelationPeaks correlationPeaks(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch) {
    return peaksOf<true>(a, b, scratch);
}

float correlationMaximum(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch) {
    return peaksOf<false>(a, b, scratch).maximum;
}

CorrelationPeaks widelyCountedPeaks(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch) {
    return peaksOf<true, true>(a, b, scratch);
}
