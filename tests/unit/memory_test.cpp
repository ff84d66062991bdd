// Memory that runs out ends the run with a message and the status of a
// refused value, wherever the allocation failed: in the main thread, or in a
// worker of the pair engine, whose failure is carried to the caller.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "hit_test_support.h"
#include "hittables.h"

namespace {

struct Exhaustion {
    const char* name;
    std::function<void()> operation;
};

std::ostream& operator<<(std::ostream& out, const Exhaustion& c) { return out << c.name; }

class OutOfMemory : public testing::TestWithParam<Exhaustion> {};

TEST_P(OutOfMemory, EndsTheRunWithAMessageAndAStatus) {
    const ConsoleRun run = consoleRunOf(GetParam().operation);
    EXPECT_EQ(run.status, hopsim::refusedValueStatus);
    EXPECT_EQ(run.err, "hopsim: out of memory\n");
}

INSTANTIATE_TEST_SUITE_P(
    MainThread, OutOfMemory,
    testing::Values(Exhaustion{"BadAlloc", [] { throw std::bad_alloc(); }},
                    Exhaustion{"LengthError",
                               [] {
                                   std::vector<double> huge;
                                   huge.reserve(huge.max_size() + 1);
                               }},
                    // A thread that cannot start.
                    Exhaustion{"ThreadStart",
                               [] {
                                   throw std::system_error(std::make_error_code(
                                       std::errc::resource_unavailable_try_again));
                               }}),
    [](const testing::TestParamInfo<Exhaustion>& info) { return std::string(info.param.name); });

#if !defined(__SANITIZE_ADDRESS__)
// The address space the process holds now, in bytes.
unsigned long long addressSpace() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Two long codes whose walk needs two copies of their hops per piece, under
// an address-space limit with room for less than one: the threads of the
// pair engine fail, and the run ends as in the main thread.  Ends with the
// run's status, or 100 without a limit.
[[noreturn]] void pairsUnderALimit() {
    const TestCode small(3, 3, {0, 1, 2});
    // The engine's threads exist before the limit.
    hopsim::hitTable({&small}, {&small});
    constexpr int columns = 16 << 20;
    const TestCode a(columns, 3, std::vector<int>(columns, 1));
    const TestCode b(columns, 3, std::vector<int>(columns, 2));
    const unsigned long long now = addressSpace();
    const rlimit limit{now + (32 << 20), now + (32 << 20)};
    if (now == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(100);
    const ConsoleRun run = consoleRunOf([&] { hopsim::hitTable({&a, &b}, {&b, &a}); });
    std::_Exit(run.err == "hopsim: out of memory\n" ? run.status : 101);
}

TEST(OutOfMemoryInAWorker, EndsTheRunWithAMessageAndAStatus) {
    // The child starts afresh: the engine's threads of an earlier test do not
    // survive a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pairsUnderALimit(), testing::ExitedWithCode(hopsim::refusedValueStatus), "");
}
#endif

}  // namespace
