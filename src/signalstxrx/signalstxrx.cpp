#include "signalstxrx.h"

#include <memory>

THSequence* generateSignal(const THSequence& chips, const Monocycle& pulse) {
    const int samples = pulse.tellSamplesNum();
    const THSequence silence(samples, 0, 0.0f, 0.0f, 0, 0.0f);
    const THSequence shape = pulse.giveSequence();
    auto signal = std::make_unique<THSequence>(1, 0, 0.0f, 0.0f, 0, 0.0f);
    // The first block is assigned, so the signal keeps that block's maximum
    // and submaximum; the appends add only to the count and the sum.  Each
    // append grows the chip array geometrically, never a full copy per chip.
    const float first = chips.getChip(0);
    if (first == 0.0f) {
        *signal = silence;
    } else {
        *signal = shape * first;
    }
    for (int i = 1; i < chips.tellLength(); ++i) {
        const float c = chips.getChip(i);
        if (c == 0.0f) {
            *signal << silence;
        } else {
            *signal << shape * c;
        }
    }
    return signal.release();
}
