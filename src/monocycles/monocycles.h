// The Gaussian monocycle: one impulse-radio pulse, sampled once at
// construction at the midpoints of equal slices of a time interval.
#ifndef HOPSIM_MONOCYCLES_H
#define HOPSIM_MONOCYCLES_H

#include <vector>

#include "hopcode.h"

// Pi as a float, as the waveform uses it.
inline constexpr float _pig = 3.1415927f;

namespace hopsim {
// The pulse width parameter tau, in the time unit of the sampled interval
// (ns for the link, which uses the pulse as a function of continuous time).
inline constexpr float monocycleTau = 0.2877f;
}  // namespace hopsim

class Monocycle {
public:
    Monocycle(int samplesNum, float startTime, float endTime);
    Monocycle(const Monocycle& other) = default;
    ~Monocycle() = default;

    // (1 - 4 pi (x/tau)^2) exp(-2 pi (x/tau)^2) with tau = 0.2877.
    float f_x(float x) const;
    // The samples as a chip sequence without frames, figures computed.
    THSequence giveSequence() const;
    int tellSamplesNum() const { return samplesNum; }
    float tellStartTime() const { return startTime; }
    float tellEndTime() const { return endTime; }

private:
    float startTime;
    float endTime;
    int samplesNum;
    std::vector<float> samples;
};

#endif
