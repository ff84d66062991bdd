#include "sizes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <limits>

#include "failure.h"

namespace hopsim {

std::uint64_t sizeProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
    return product;
}

std::uint64_t sizeSum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
    return sum;
}

namespace {

// The address-space limit of the process (the lower of its address-space
// and data limits), or none.
std::uint64_t addressLimit() {
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            limit.rlim_cur < lowest) {
            lowest = limit.rlim_cur;
        }
    }
    return lowest;
}

// The address space the process has mapped now (0 when it cannot be read).
std::uint64_t mappedNow() {
    std::ifstream status("/proc/self/status");
    for (std::string entry; std::getline(status, entry);) {
        if (entry.rfind("VmSize:", 0) == 0) return std::stoull(entry.substr(7)) * 1024;
    }
    return 0;
}

// The memory a run can have under an address-space limit (addressLimit()'s,
// looked up by the caller): the machine's memory or the limit, the lower.
std::uint64_t budgetWithin(std::uint64_t address) {
    std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) budget = sizeProduct(countOf(pages), countOf(pageSize));
    budget = std::min(budget, address);
#ifdef HOPSIM_FUZZ_MEMORY_MB
    const std::uint64_t fuzzBudget = std::uint64_t{HOPSIM_FUZZ_MEMORY_MB} << 20;
    if (fuzzBudget < budget) budget = fuzzBudget;
#endif
    return budget;
}

// The allocator reserves this much address space for each arena it adds
// (64-bit glibc), and gives a thread of its own one of them.
constexpr std::uint64_t arenaBytes = 64ULL << 20;

std::uint64_t stackBytes() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > 0) {
        return limit.rlim_cur;
    }
    return 8ULL << 20;
}

}  // namespace

std::uint64_t bytesPerThread() { return stackBytes() + arenaBytes; }

long long affordableThreads() {
    const std::uint64_t limit = addressLimit();
    if (limit == std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<int>::max();
    const std::uint64_t mapped = mappedNow();
    // Room for the blocks the threads allocate besides.
    const std::uint64_t spare = 16ULL << 20;
    if (mapped + spare >= limit) return 0;
    // The allocator is the process's, left as it is set: a thread is counted
    // with the arena it may get, so a tight limit runs fewer threads.
    return static_cast<long long>((limit - mapped - spare) / bytesPerThread());
}

MemoryNeeds& MemoryNeeds::bytes(std::uint64_t count, const char* name) {
    sum = sizeSum(sum, count);
    parts.emplace_back(name, count);
    return *this;
}

void MemoryNeeds::require() const {
    // What the process holds already counts against a limit of its address
    // space, not against the machine's memory.
    const std::uint64_t address = addressLimit();
    const std::uint64_t budget = budgetWithin(address);
    const std::uint64_t held = address <= budget ? mappedNow() : 0;
    if (sizeSum(sum, held) <= budget) return;
    auto amount = [](std::uint64_t bytes) {
        return bytes == std::numeric_limits<std::uint64_t>::max() ? std::string("more than 2^64")
                                                                  : std::to_string(bytes);
    };
    std::string detail;
    for (const auto& [name, bytes] : parts) {
        detail += (detail.empty() ? " (" : ", ") + std::string(name) + " " + amount(bytes);
    }
    if (!detail.empty()) detail += ")";
    std::string message = what + " would need " + amount(sum) + " bytes" + detail +
                          ", more than the " + std::to_string(budget) + " bytes this run can have";
    if (held != 0) message += " beside the " + std::to_string(held) + " it holds";
    refuseUnaffordable(message);
}

std::uint64_t memoryBudget() { return budgetWithin(addressLimit()); }

void requireAffordable(std::uint64_t bytes, const std::string& what) {
    const std::uint64_t budget = memoryBudget();
    if (bytes <= budget) return;
    const std::string needed = bytes == std::numeric_limits<std::uint64_t>::max()
                                   ? "more than 2^64 bytes"
                                   : std::to_string(bytes) + " bytes";
    refuseUnaffordable(what + " would need " + needed + ", more than the " +
                       std::to_string(budget) + " bytes this run can have");
}

int requireInt(long long count, const std::string& what) {
    if (count > INT_MAX || count < INT_MIN) {
        refuseBeyondRange(what + " is " + std::to_string(count) + ", outside the int range");
    }
    return static_cast<int>(count);
}

}  // namespace hopsim
