// Random chip sequences whose correlation floats depend on the order of
// their terms, and the bits of a sequence's chips for exact comparisons.
#ifndef HOPSIM_RANDOM_CHIPS_H
#define HOPSIM_RANDOM_CHIPS_H

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "thsequence.h"

// length chips, each a pulse with the given probability: a value in
// (-3, 3) plus a small fraction, so that sums round differently in
// another order.
inline std::vector<float> randomChips(std::mt19937& generator, int length, double density = 0.3) {
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::bernoulli_distribution pulse(density);
    std::vector<float> chips(static_cast<std::size_t>(length));
    for (float& c : chips) {
        c = pulse(generator) ? value(generator) * 1.37e-3f + value(generator) : 0;
    }
    return chips;
}

inline std::vector<std::uint32_t> bitsOf(const THSequence& s) {
    std::vector<std::uint32_t> bits;
    for (int i = 0; i < s.tellLength(); ++i) {
        bits.push_back(std::bit_cast<std::uint32_t>(s.getChip(i)));
    }
    return bits;
}

#endif
