// The progress line: shown only where asked, erased at the end, never
// written when not shown.
#include "progressline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using hopsim::ProgressLine;
using hopsim::ProgressReport;

TEST(ProgressLine, NotShownWritesNothingAndReportsNothing) {
    std::ostringstream out;
    {
        ProgressLine progress(out, false, "correlations");
        EXPECT_FALSE(progress.report());
        for (int done = 0; done <= 10; ++done) progress.show(done, 10);
    }
    EXPECT_EQ(out.str(), "");
}

TEST(ProgressLine, ShownDrawsTheFirstAndLastStepThenErasesItself) {
    std::ostringstream out;
    std::chrono::steady_clock::duration took{};
    {
        ProgressLine progress(out, true, "correlations");
        const ProgressReport report = progress.report();
        ASSERT_TRUE(report);
        const auto start = std::chrono::steady_clock::now();
        report(1, 400);
        for (int done = 2; done < 400; ++done) report(done, 400);
        took = std::chrono::steady_clock::now() - start;
        report(400, 400);
    }
    const std::string first = "\rhopsim: correlations 1 of 400 (0%)";
    const std::string last = "\rhopsim: correlations 400 of 400 (100%)";
    const std::string erase = "\r" + std::string(last.size() - 1, ' ') + "\r";
    const std::string text = out.str();
    ASSERT_GE(text.size(), first.size() + last.size() + erase.size()) << text;
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_EQ(text.substr(text.size() - last.size() - erase.size()), last + erase);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Steps in quick succession are not redrawn: a step between is drawn only
    // once the line's 200 ms have passed since the last drawing (none where
    // the steps take less, as they do but on a machine that stalls the test).
    const std::string between =
        text.substr(first.size(), text.size() - first.size() - last.size() - erase.size());
    const auto redrawn = std::count(between.begin(), between.end(), '\r');
    EXPECT_LE(redrawn, took / std::chrono::milliseconds(200)) << between;
}

TEST(ProgressLine, StepsFromManyThreadsAtOnce) {
    std::ostringstream out;
    {
        ProgressLine progress(out, true, "pairs");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&progress, t] {
                for (int done = t; done < 4000; done += 4) progress.show(done, 4000);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(out.str().rfind("\r", 0), 0u);
    EXPECT_NE(out.str().find("hopsim: pairs "), std::string::npos);
}

}  // namespace
