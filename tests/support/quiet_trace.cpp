// Every test program runs with the trace sink silenced, so that the test log
// holds the tests' own lines only.
#include <gtest/gtest.h>

#include "trace.h"

namespace {

class QuietTrace : public testing::Environment {
public:
    void SetUp() override { hopsim::setTraceOut(nullptr); }
};

const testing::Environment* const quietTrace = testing::AddGlobalTestEnvironment(new QuietTrace);

}  // namespace
