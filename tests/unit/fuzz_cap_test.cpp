// The fuzzing build's reply cap: replies up to the cap in absolute value are
// taken as they are, larger ones are refused (the console then ends the run
// with a message and a status, never a signal), so that a fuzzed dialogue
// cannot ask for a huge computation.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "dialogue.h"
#include "exitstatus.h"

namespace {

static_assert(HOPSIM_FUZZ_CAP == 64, "this test is built with a cap of 64");

// Standard input reads `typed` while the object lives.
class TypedInput {
public:
    explicit TypedInput(const std::string& typed) : in(typed), saved(std::cin.rdbuf(in.rdbuf())) {}
    ~TypedInput() {
        std::cin.rdbuf(saved);
        std::cin.clear();
    }

private:
    std::istringstream in;
    std::streambuf* saved;
};

int replyTo(const std::string& typed) {
    const TypedInput input(typed);
    return hopsim::readReply();
}

TEST(FuzzCap, RepliesWithinTheCapPass) {
    for (const int value : {64, -64, 0, 7}) {
        EXPECT_EQ(replyTo(std::to_string(value)), value);
    }
}

TEST(FuzzCap, RepliesBeyondTheCapAreRefused) {
    for (const char* typed : {"65", "-65", "2147483647", "-2147483648"}) {
        try {
            replyTo(typed);
            ADD_FAILURE() << typed << " was taken";
        } catch (const hopsim::Failure& failure) {
            EXPECT_EQ(failure.kind(), hopsim::Failure::Kind::refusal) << typed;
            EXPECT_EQ(hopsim::exitStatusOf(failure), hopsim::refusedValueStatus) << typed;
            EXPECT_STREQ(failure.what(), "this build takes replies from -64 to 64 only") << typed;
        }
    }
}

}  // namespace
