// The console's reading of the library's failures: the status a run ends
// with and the line the error stream gets, for each kind of failure.
#include "exitstatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "failure.h"
#include "failure_of.h"
#include "hopcode.h"
#include "sizes.h"

namespace {

using Kind = hopsim::Failure::Kind;

struct FailureCase {
    const char* name;
    Kind kind;
    int status;
    const char* message;
};

class ConsoleFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ConsoleFailure, EndsTheRunWithItsStatusAndMessage) {
    const FailureCase& c = GetParam();
    const hopsim::Failure failure(c.kind, "hitmatrix", "int f()", "position>=0");
    EXPECT_EQ(hopsim::exitStatusOf(failure), c.status);
    EXPECT_EQ(hopsim::messageOf(failure), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConsoleFailure,
    testing::Values(FailureCase{"ViolatedCondition", Kind::violatedCondition, 2,
                                "hitmatrix: int f(): Assertion `position>=0' failed."},
                    FailureCase{"Refusal", Kind::refusal, 2, "position>=0"},
                    FailureCase{"Unaffordable", Kind::unaffordable, 2, "position>=0"},
                    FailureCase{"BeyondRange", Kind::beyondRange, 2, "position>=0"},
                    FailureCase{"Stopped", Kind::stopped, 2, "position>=0"},
                    FailureCase{"UnreadableFile", Kind::unreadableFile, 2, "position>=0"},
                    FailureCase{"ExplainedRefusal", Kind::explainedRefusal, 1, ""}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The library throws each refusal with its kind, whatever its text says.
struct KindCase {
    const char* name;
    void (*refusal)();
    Kind kind;
};

class KindOfRefusal : public testing::TestWithParam<KindCase> {};

TEST_P(KindOfRefusal, IsThrownWithItsKind) {
    const std::optional<hopsim::Failure> failure = failureOf(GetParam().refusal);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), GetParam().kind) << failure->what();
}

INSTANTIATE_TEST_SUITE_P(
    Library, KindOfRefusal,
    testing::Values(KindCase{"IntOfACount", [] { hopsim::requireInt(1LL << 31, "a count"); },
                             Kind::beyondRange},
                    KindCase{"ColumnsOfAnExtendedCode",
                             [] { HyperExtHopCode(1 << 16, 1 << 16, 1, hopsim::Trace::off); },
                             Kind::beyondRange},
                    KindCase{"ChipsOfASequence",
                             [] {
                                 const HopCode code(1 << 16, 1 << 16, hopsim::Trace::off);
                                 delete code.giveTHSequence();
                             },
                             Kind::beyondRange},
                    KindCase{"HopValue",
                             [] {
                                 HopCode({0, 3}, 2, 0, 0, hopsim::Trace::off);
                             },
                             Kind::refusal},
                    KindCase{"Memory", [] { hopsim::requireAffordable(UINT64_MAX, "everything"); },
                             Kind::unaffordable}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

}  // namespace
