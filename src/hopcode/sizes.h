// Sizes that replies feed: counted in 64 bits, saturated rather than wrapped,
// and held against the memory a run can have before anything that large is
// allocated.
#ifndef HOPSIM_SIZES_H
#define HOPSIM_SIZES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// The bytes the allocator takes beside every block it hands out.
inline constexpr std::uint64_t blockOverhead = 16;

// Everything a table or sweep will hold at once, counted by what is
// allocated, and refused before any of it is when it cannot fit.
class MemoryNeeds {
public:
    explicit MemoryNeeds(std::string what) : what(std::move(what)) {}

    // One block of `count` values of T.
    template <class T>
    MemoryNeeds& array(std::uint64_t count, const char* name) {
        return bytes(sizeSum(sizeProduct(count, sizeof(T)), blockOverhead), name);
    }
    // `count` values of T, each a block of its own.
    template <class T>
    MemoryNeeds& each(std::uint64_t count, const char* name) {
        constexpr std::uint64_t block = (sizeof(T) + blockOverhead + 15) / 16 * 16;
        return bytes(sizeProduct(count, block), name);
    }
    MemoryNeeds& bytes(std::uint64_t count, const char* name);

    std::uint64_t total() const { return sum; }
    // Refuses the whole as unaffordable (Failure::Kind::unaffordable) when
    // it exceeds what the run has left, naming what it needs and for what.
    void require() const;

private:
    std::string what;
    std::uint64_t sum = 0;
    std::vector<std::pair<const char*, std::uint64_t>> parts;
};

// What one more thread takes of the address space: its stack, and the arena
// the allocator gives a thread of its own.
std::uint64_t bytesPerThread();

// How many more threads the address space holds beside what the process has
// mapped now, each with its stack and an arena of its own (the allocator's
// setting is the process's and is never changed here).
long long affordableThreads();

// Refuses a count that leaves the int range: what names the count, the
// figures in the message are exact.
int requireInt(long long count, const std::string& what);

}  // namespace hopsim

#endif
