// The console's reading of the library's failures: the status a run ends
// with and the line the error stream gets, for each kind of failure.
#include "exitstatus.h"

#include <gtest/gtest.h>

#include <string>

#include "failure.h"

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
                    FailureCase{"ExplainedRefusal", Kind::explainedRefusal, 1, ""}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
