// Sizes that replies feed: counted in 64 bits, saturated rather than wrapped,
// and held against the memory a run can have before anything that large is
// allocated.
#ifndef HOPSIM_SIZES_H
#define HOPSIM_SIZES_H

#include <cstdint>
#include <string>

namespace hopsim {

// A count as a size: a negative count is none.
inline std::uint64_t countOf(long long count) {
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

// a * b and a + b, or UINT64_MAX when the result leaves 64 bits.
std::uint64_t sizeProduct(std::uint64_t a, std::uint64_t b);
std::uint64_t sizeSum(std::uint64_t a, std::uint64_t b);

// The bytes a run may take: the machine's memory, or less when the process
// has a lower address-space or data limit (and, in a fuzzing build, at most
// the build's own limit).
std::uint64_t memoryBudget();

// Refuses what as unaffordable when bytes exceed the budget, naming both.
void requireAffordable(std::uint64_t bytes, const std::string& what);

// Refuses a count that leaves the int range: what names the count, the
// figures in the message are exact.
int requireInt(long long count, const std::string& what);

}  // namespace hopsim

#endif
