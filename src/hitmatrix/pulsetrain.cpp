#include "pulsetrain.h"

#include <algorithm>
#include <climits>

namespace hopsim {

namespace {

// Lags counted at a time: the counts of a window stay in the first-level
// cache while every pulse pair of the window lands in it.
constexpr int windowLags = lagWindowChips;
// Integers up to 2^24 are floats, so a float sum of that many products 1 x 1
// is exact after every rounding.
constexpr std::size_t exactCountLimit = std::size_t{1} << 24;
constexpr std::size_t narrowCountLimit = INT16_MAX;

// Lag index k = la - 1 - a + b for the pulses at a and b, as chip k of a * b.
// Each window walks every left pulse over the right pulses whose lag falls in
// it; next[p] keeps where left pulse p stopped, so every pair is met once.
// A window's top count and the one below it take a search of the window on
// the vector units, cheaper than following the top at every count.
template <bool withSubmaximum, class Count>
CorrelationPeaks countedPeaks(const PulseTrain& a, const PulseTrain& b, int resultLength,
                              LagWindows windows, std::vector<Count>& counts,
                              std::vector<int>& next) {
    // The counts are all zero between windows, so only a first use fills them.
    if (counts.size() != static_cast<std::size_t>(windowLags)) counts.assign(windowLags, 0);
    const std::span<const int> left = a.positions();
    const int* const right = b.walk();
    const int nb = static_cast<int>(b.positions().size());
    Count* const c = counts.data();
    const long long la = a.length();
    const long long start = static_cast<long long>(std::max(windows.first, 0)) * windowLags;
    const long long stop = std::min(static_cast<long long>(resultLength),
                                    (static_cast<long long>(windows.last) + 1) * windowLags);
    next.assign(left.size(), 0);
    if (start > 0) {
        // Left pulse p starts at the first right pulse of lag start or more.
        for (std::size_t p = 0; p < left.size(); ++p) {
            const long long lowest = left[p] + start - (la - 1);
            next[p] = static_cast<int>(std::lower_bound(right, right + nb, lowest) - right);
        }
    }
    CorrelationPeaks peaks{0.0f, 0.0f};
    for (long long first = start; first < stop; first += windowLags) {
        // Right pulses below end land in this window, at b - offset.
        auto offsetOf = [&](std::size_t p) { return left[p] + first - (la - 1); };
        auto endOf = [](long long offset) {
            return static_cast<int>(std::min<long long>(offset + windowLags, INT_MAX));
        };
        bool landed = false;
        std::size_t p = 0;
        // Two left pulses at a time: their walks overlap in time (more do not
        // fit the registers).
        for (; p + 1 < left.size(); p += 2) {
            const long long offset0 = offsetOf(p);
            const long long offset1 = offsetOf(p + 1);
            const int end0 = endOf(offset0);
            const int end1 = endOf(offset1);
            int q0 = next[p];
            int q1 = next[p + 1];
            while (right[q0] < end0 && right[q1] < end1) {
                ++c[right[q0++] - offset0];
                ++c[right[q1++] - offset1];
            }
            for (; right[q0] < end0; ++q0) ++c[right[q0] - offset0];
            for (; right[q1] < end1; ++q1) ++c[right[q1] - offset1];
            landed |= q0 != next[p] || q1 != next[p + 1];
            next[p] = q0;
            next[p + 1] = q1;
        }
        if (p < left.size()) {
            const long long offset = offsetOf(p);
            const int end = endOf(offset);
            int q = next[p];
            for (; right[q] < end; ++q) ++c[right[q] - offset];
            landed |= q != next[p];
            next[p] = q;
        }
        if (!landed) continue;
        Count top = 0;
        for (int k = 0; k < windowLags; ++k) top = std::max(top, c[k]);
        Count below = 0;
        if constexpr (withSubmaximum) {
            for (int k = 0; k < windowLags; ++k)
                below = std::max(below, c[k] < top ? c[k] : Count{0});
        }
        std::fill(counts.begin(), counts.end(), Count{0});
        peaks = joinedPeaks(peaks, {static_cast<float>(top), static_cast<float>(below)});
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
CorrelationPeaks peaksOf(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch,
                         LagWindows windows) {
    const long long resultLength = static_cast<long long>(a.length()) + b.length() - 1;
    const std::size_t most = std::min(a.positions().size(), b.positions().size());
    if (!a.unitPulses() || !b.unitPulses() || most > exactCountLimit || resultLength > INT_MAX) {
        if (windows.first > 0) return {0.0f, 0.0f};
        const THSequence product = materialised(a) * materialised(b);
        return {product.tellMaximum(), product.tellSubmaximum()};
    }
    const int chips = static_cast<int>(resultLength);
    return most <= narrowCountLimit && !alwaysWide
               ? countedPeaks<withSubmaximum>(a, b, chips, windows, scratch.narrow, scratch.next)
               : countedPeaks<withSubmaximum>(a, b, chips, windows, scratch.wide, scratch.next);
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

int lagWindows(const PulseTrain& a, const PulseTrain& b) {
    if (!a.unitPulses() || !b.unitPulses()) return 1;
    const long long chips = static_cast<long long>(a.length()) + b.length() - 1;
    const long long windows = (chips + windowLags - 1) / windowLags;
    return static_cast<int>(std::clamp<long long>(windows, 1, INT_MAX));
}

CorrelationPeaks correlationPeaks(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch,
                                  LagWindows windows) {
    return peaksOf<true>(a, b, scratch, windows);
}

float correlationMaximum(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch,
                         LagWindows windows) {
    return peaksOf<false>(a, b, scratch, windows).maximum;
}

CorrelationPeaks widelyCountedPeaks(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch,
                                    LagWindows windows) {
    return peaksOf<true, true>(a, b, scratch, windows);
}

CorrelationPeaks joinedPeaks(CorrelationPeaks first, CorrelationPeaks second) {
    if (second.maximum > first.maximum) {
        return {second.maximum, std::max(first.maximum, second.submaximum)};
    }
    if (second.maximum == first.maximum) {
        return {first.maximum, std::max(first.submaximum, second.submaximum)};
    }
    return {first.maximum, std::max(first.submaximum, second.maximum)};
}

}  // namespace hopsim
