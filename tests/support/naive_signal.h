// The signal of a chip sequence grown the plain way: every block is appended
// by copying the whole signal so far into a new array.  The reference that
// the amortised generateSignal is compared and measured against.
#ifndef HOPSIM_NAIVE_SIGNAL_H
#define HOPSIM_NAIVE_SIGNAL_H

#include <vector>

#include "signalstxrx.h"

inline THSequence naiveGenerateSignal(const THSequence& chips, const Monocycle& pulse) {
    const int n = pulse.tellSamplesNum();
    const THSequence shape = pulse.giveSequence();
    const THSequence silence(n, 0, 0.0f, 0.0f, 0, 0.0f);
    const auto blockOf = [&](float c) { return c == 0.0f ? silence : shape * c; };
    const THSequence first = blockOf(chips.getChip(0));
    std::vector<float> signal(first.tellChips(), first.tellChips() + n);
    int count = first.tellNonZeroCount();
    float sum = first.tellNonZeroSum();
    for (int i = 1; i < chips.tellLength(); ++i) {
        const THSequence block = blockOf(chips.getChip(i));
        std::vector<float> grown(signal.size() + static_cast<std::size_t>(n));
        for (std::size_t k = 0; k < signal.size(); ++k) grown[k] = signal[k];
        for (int k = 0; k < n; ++k) grown[signal.size() + k] = block.tellChips()[k];
        signal.swap(grown);
        count += block.tellNonZeroCount();
        sum += block.tellNonZeroSum();
    }
    THSequence result(static_cast<int>(signal.size()), 0, first.tellMaximum(),
                      first.tellSubmaximum(), count, sum);
    for (std::size_t k = 0; k < signal.size(); ++k) {
        result.setChip(static_cast<int>(k), signal[k]);
    }
    return result;
}

#endif
