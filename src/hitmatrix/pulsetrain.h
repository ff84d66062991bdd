// The figures of a correlation taken from pulse pairs alone: the maximum and
// submaximum of a * b without the La + Lb - 1 chips of a * b.
#ifndef HOPSIM_PULSETRAIN_H
#define HOPSIM_PULSETRAIN_H

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "thsequence.h"

namespace hopsim {

// The pulses (non-zero chips) of a sequence in chip order, read once so that
// many correlations with it walk only its pulses.
class PulseTrain {
public:
    explicit PulseTrain(const THSequence& sequence);

    int length() const { return chipCount; }
    std::span<const int> positions() const {
        return {pulsePositions.data(), pulsePositions.size() - 1};
    }
    // The positions followed by one past every position, INT_MAX, so that a
    // walk over them needs no count.
    const int* walk() const { return pulsePositions.data(); }
    // Every pulse is exactly 1: a correlation chip is then the number of
    // coinciding pulses, an exact integer.
    bool unitPulses() const { return !whole.has_value(); }
    // The sequence itself, kept only when its pulses are not all 1.
    const THSequence& sequence() const { return *whole; }

private:
    int chipCount;
    std::vector<int> pulsePositions;
    std::optional<THSequence> whole;
};

struct CorrelationPeaks {
    float maximum;
    float submaximum;
};

// The counts of one window of lags and the walk positions: scratch that one
// thread reuses from correlation to correlation, so no correlation allocates.
class LagCounts {
public:
    LagCounts() = default;

    // Counts kept between correlations, all zero; signed, so that the
    // search for the largest ones runs on the vector units.
    std::vector<std::int16_t> narrow;
    std::vector<std::int32_t> wide;
    // Where each left pulse stopped walking the right ones.
    std::vector<int> next;
};

// The windows of lags a * b is counted in, and a range of them: the figures
// of a few long correlations can be shared out window by window.
// Window w holds lag indices (chips of a * b) w x lagWindowChips on.
inline constexpr int lagWindowChips = 16384;
int lagWindows(const PulseTrain& a, const PulseTrain& b);
struct LagWindows {
    int first = 0;
    int last = INT_MAX;
};

// Exactly (a * b).tellMaximum() and (a * b).tellSubmaximum(), over the lags
// of the given windows.  Unit pulses are counted pair by pair into a window
// of lags at a time; a count up to 2^24 is what the float sum of as many
// products 1 x 1 gives, rounded after every addition or not.  Other pulses
// build the correlation (in one piece: every window is its range).
CorrelationPeaks correlationPeaks(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch,
                                  LagWindows windows = {});
// Exactly (a * b).tellMaximum(), the same way, a little faster: no search
// for the submaximum.
float correlationMaximum(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch,
                         LagWindows windows = {});
// correlationPeaks with 32-bit counts whatever the pulses: the form a window
// takes when more than 32767 pulses may coincide, open to small fixtures.
CorrelationPeaks widelyCountedPeaks(const PulseTrain& a, const PulseTrain& b, LagCounts& scratch,
                                    LagWindows windows = {});

// The figures of two ranges of lags joined as those of both: the largest
// value, and the largest one strictly below it (0 for none).
CorrelationPeaks joinedPeaks(CorrelationPeaks first, CorrelationPeaks second);

}  // namespace hopsim

#endif
