// The sampled baseband signal of a chip sequence: every chip becomes the
// sampled pulse scaled by the chip value, or silence for a zero chip.
#ifndef HOPSIM_SIGNALSTXRX_H
#define HOPSIM_SIGNALSTXRX_H

#include "hopcode.h"
#include "monocycles.h"

// chips.tellLength() blocks of pulse.tellSamplesNum() samples (one block for
// an empty sequence).  The caller owns the result.
THSequence* generateSignal(const THSequence& chips, const Monocycle& pulse);

#endif
