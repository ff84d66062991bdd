#include "sizes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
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

std::uint64_t memoryBudget() {
    std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) budget = sizeProduct(countOf(pages), countOf(pageSize));
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            limit.rlim_cur < budget) {
            budget = limit.rlim_cur;
        }
    }
#ifdef HOPSIM_FUZZ_MEMORY_MB
    const std::uint64_t fuzzBudget = std::uint64_t{HOPSIM_FUZZ_MEMORY_MB} << 20;
    if (fuzzBudget < budget) budget = fuzzBudget;
#endif
    return budget;
}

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
        refuse(what + " is " + std::to_string(count) + ", outside the int range");
    }
    return static_cast<int>(count);
}

}  // namespace hopsim
