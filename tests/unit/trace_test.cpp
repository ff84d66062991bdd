// The trace sink: a redirect lasts as long as its object and restores the
// sink it replaced, a silenced sink keeps nothing, and a destructor writes
// no trace while a failure unwinds the stack.
#include <gtest/gtest.h>

#include <sstream>

#include "console.h"
#include "hopcode.h"
#include "trace_capture.h"

namespace {

TEST(TraceSink, RedirectsNestAndRestoreTheSinkTheyReplaced) {
    std::ostringstream outer;
    std::ostringstream inner;
    {
        const hopsim::TraceRedirect first(&outer);
        hopsim::line("to the outer sink");
        {
            const hopsim::TraceRedirect second(&inner);
            hopsim::line("to the inner sink");
            {
                const hopsim::TraceRedirect silenced(nullptr);
                EXPECT_EQ(hopsim::traceSink(), nullptr);
                hopsim::line("to no sink");
            }
            EXPECT_EQ(hopsim::traceSink(), &inner);
        }
        hopsim::line("to the outer sink again");
    }
    EXPECT_EQ(outer.str(), "to the outer sink\nto the outer sink again\n");
    EXPECT_EQ(inner.str(), "to the inner sink\n");
    EXPECT_EQ(hopsim::traceSink(), nullptr) << "the tests' own silenced sink is back";
}

TEST(TraceSink, NoDestructorTraceWhileAFailureUnwinds) {
    const std::string out = traceOf([] {
        try {
            const HopCode code(2, 2);
            hopsim::refuse("unwound");
        } catch (const hopsim::Failure&) {
        }
        const HopCode code(1, 1);
    });
    EXPECT_EQ(out, "HopCode(2, 2)\nHopCode(1, 1)\n~HopCode()\n");
}

}  // namespace
