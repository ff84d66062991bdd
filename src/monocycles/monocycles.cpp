/*
 * Tabulates the pulse once: the constructor fills the samples through f_x, and giveSequence hands
 * on that stored table without evaluating the pulse again.
 */
#include "monocycles.h"

#include <cmath>

namespace {
constexpr float tau = hopsim::monocycleTau;
}  // namespace

Monocycle::Monocycle(int samplesNum, float startTime, float endTime)
    : startTime(startTime), endTime(endTime), samplesNum(samplesNum),
      samples(static_cast<std::size_t>(samplesNum > 0 ? samplesNum : 0), 0.0f) {
    // A count of zero or less leaves the samples empty and must not reach the division below.
    if (samplesNum <= 0) return;
    // Half the width of one slice: the samples sit at the slices' midpoints.
    const float dt = (endTime - startTime) / static_cast<float>(2LL * samplesNum);
    for (int i = 0; i < samplesNum; ++i) {
        // Computed from the index, so rounding does not accumulate: 4 samples over 0 ... 8 give dt
        // = 1 and times 1, 3, 5, 7.
        const long double at = static_cast<long double>(startTime) + static_cast<long double>(dt) +
                               2.0L * static_cast<long double>(dt) * i;
        samples[static_cast<std::size_t>(i)] = f_x(static_cast<float>(at));
    }
}

float Monocycle::f_x(float x) const {
    const long double ratio = static_cast<long double>(x) / static_cast<long double>(tau);
    // Rounded to float before both factors use it; x = 0 gives a = 0 and the peak, 1.
    const float a = static_cast<float>(_pig * std::pow(static_cast<double>(ratio), 2.0));
    return static_cast<float>((1.0f - 4.0f * a) * std::exp(static_cast<double>(-2.0f * a)));
}

THSequence Monocycle::giveSequence() const { return THSequence(samplesNum, samples.data(), 0); }
