// The fuzzing build's reply cap: replies up to the cap in absolute value are
// taken as they are, larger ones are refused with a clean exit, never a
// signal, so that a fuzzed dialogue cannot ask for a huge computation.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "console.h"

namespace {

static_assert(HOPSIM_FUZZ_CAP == 64, "this test is built with a cap of 64");

int replyTo(const std::string& typed) {
    std::istringstream in(typed);
    std::streambuf* const saved = std::cin.rdbuf(in.rdbuf());
    const int reply = readReply();
    std::cin.rdbuf(saved);
    return reply;
}

TEST(FuzzCap, RepliesWithinTheCapPass) {
    for (const int value : {64, -64, 0, 7}) {
        EXPECT_EQ(replyTo(std::to_string(value)), value);
    }
}

TEST(FuzzCapDeathTest, RepliesBeyondTheCapAreRefused) {
    for (const char* typed : {"65", "-65", "2147483647", "-2147483648"}) {
        EXPECT_EXIT(replyTo(typed), ::testing::ExitedWithCode(violatedConditionStatus),
                    "replies from -64 to 64 only")
            << typed;
    }
}

}  // namespace
