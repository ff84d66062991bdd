// The library's generator of reproducible random streams: xoshiro256**
// started from a seed and a stream's index through splitmix64, so that stream
// i of a seed always draws the same numbers, whichever thread draws it and
// however many streams there are.  The link draws one stream per block of
// bits (and, through a channel, one per block for each user's drawn
// realisation and one for the templates' jitter), the channel models one per
// realisation.
#ifndef HOPSIM_BLOCKGENERATOR_H
#define HOPSIM_BLOCKGENERATOR_H

#include <cmath>
#include <cstdint>

namespace hopsim {

class BlockGenerator {
public:
    BlockGenerator(std::uint64_t seed, std::uint64_t block) {
        const std::uint64_t z = mixed(mixed(seed) ^ (block + golden));
        for (std::uint64_t k = 0; k < 4; ++k) state_[k] = splitmix(z, k + 1);
    }
    std::uint64_t next() {
        const std::uint64_t result = rotated(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotated(state_[3], 45);
        return result;
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    // Uniform in 0 ... count - 1.
    long long below(long long count) {
        return static_cast<long long>(
            (static_cast<unsigned __int128>(next()) * static_cast<std::uint64_t>(count)) >> 64);
    }
    // A standard normal deviate (Box-Muller, one of the pair).
    double normal() {
        const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
        return radius * std::cos(2.0 * 3.141592653589793 * uniform());
    }

    // splitmix64's increment, the golden ratio in 64 bits.
    static constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;

    // Output k of splitmix64 started from `state`: unrelated values for
    // neighbouring k and states.
    static std::uint64_t splitmix(std::uint64_t state, std::uint64_t k) {
        return mixed(state + golden * k);
    }

    // splitmix64's finaliser.
    static std::uint64_t mixed(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    static std::uint64_t rotated(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t state_[4];
};

}  // namespace hopsim

#endif
