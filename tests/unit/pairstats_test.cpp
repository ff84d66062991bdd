// The pair engine: figures of every ordered pair, handed over in the order of
// a sequential run whatever the number of threads.
#include "pairstats.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "failure_of.h"
#include "hit_test_support.h"
#include "hitmatrix.h"

namespace {

struct Received {
    int i;
    int j;
    int maximum;
    int subMaximum;
    double mean;
    bool operator==(const Received&) const = default;
};

struct EngineRun {
    std::string out;
    std::vector<Received> received;
    double meanSum = 0.0;
};

EngineRun runEngine(const std::vector<const HopCode*>& rows,
                    const std::vector<const HopCode*>& columns, int threads) {
    EngineRun run;
    omp_set_num_threads(threads);
    run.out = traceOf([&] {
        hopsim::statsOfEveryPair(
            rows, columns, [&run](int i, int j, std::unique_ptr<HitStat> stat) {
                run.received.push_back(
                    {i, j, stat->tellMaximum(), stat->tellSubMaximum(), stat->tellMean()});
                run.meanSum += stat->tellMean();
            });
    });
    return run;
}

// What a sequential run of computeStats over the pairs gives.
EngineRun sequential(const std::vector<const HopCode*>& rows,
                     const std::vector<const HopCode*>& columns) {
    EngineRun run;
    std::ostringstream out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < columns.size(); ++j) {
            out << "progress... (" << i << "," << j << ") of (" << rows.size() - 1 << ","
                << columns.size() - 1 << ")\n";
            std::unique_ptr<HitStat> stat(computeStats(*rows[i], *columns[j]));
            run.received.push_back({static_cast<int>(i), static_cast<int>(j), stat->tellMaximum(),
                                    stat->tellSubMaximum(), stat->tellMean()});
            run.meanSum += stat->tellMean();
        }
    }
    run.out = out.str();
    return run;
}

class PairEngine : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        {
            std::mt19937 random(static_cast<unsigned>(GetParam()));
            std::uniform_int_distribution<int> size(1, 30);
            for (int k = 0; k < 9; ++k) {
                const int np = size(random), nh = size(random);
                std::uniform_int_distribution<int> hop(-2, nh);
                std::vector<int> hops(static_cast<std::size_t>(np));
                for (int& value : hops) value = hop(random);
                codes.push_back(std::make_unique<TestCode>(np, nh, hops));
            }
            codes.push_back(std::make_unique<HyperHopCode>(28, 3));
            codes.push_back(std::make_unique<HyperHopCode>(28, 4));
            // Long pairs are computed in pieces of shifts.
            codes.push_back(std::make_unique<HyperHopCode>(400, 7));
            std::vector<int> wide(1500);
            for (int& value : wide) value = static_cast<int>(random() % 8) - 1;
            codes.push_back(std::make_unique<TestCode>(1500, 6, wide));
        }
    }
    void TearDown() override {
        codes.clear();
        omp_set_num_threads(omp_get_num_procs());
    }
    std::vector<const HopCode*> view(std::size_t first, std::size_t count) const {
        std::vector<const HopCode*> list;
        for (std::size_t k = first; k < first + count; ++k) list.push_back(codes[k].get());
        return list;
    }
    std::vector<std::unique_ptr<HopCode>> codes;
};

TEST_P(PairEngine, OneListAgainstItselfMatchesTheSequentialRun) {
    const std::vector<const HopCode*> all = view(0, codes.size());
    const EngineRun expected = sequential(all, all);
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const EngineRun run = runEngine(all, all, threads);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.received, expected.received);
        EXPECT_EQ(run.meanSum, expected.meanSum);  // bit for bit
    }
}

TEST_P(PairEngine, TwoListsMatchTheSequentialRun) {
    const std::vector<const HopCode*> rows = view(0, 4);
    const std::vector<const HopCode*> columns = view(4, 9);
    const EngineRun expected = sequential(rows, columns);
    for (int threads : {1, 4, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const EngineRun run = runEngine(rows, columns, threads);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.received, expected.received);
        EXPECT_EQ(run.meanSum, expected.meanSum);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PairEngine, testing::Values(1, 2, 3));

TEST(PairEngineLines, NameTheLastPairOfEachList) {
    std::vector<std::unique_ptr<HopCode>> codes;
    for (int a = 1; a <= 4; ++a) codes.push_back(std::make_unique<HyperHopCode>(4, a));
    const std::vector<const HopCode*> rows = {codes[0].get(), codes[1].get(), codes[2].get(),
                                              codes[3].get()};
    const std::vector<const HopCode*> columns = {codes[0].get(), codes[1].get(), codes[2].get()};
    const EngineRun run = runEngine(rows, columns, 2);
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "progress... (0,0) of (3,2)");
    EXPECT_EQ(lines[5], "progress... (1,2) of (3,2)");
    EXPECT_EQ(lines.back(), "progress... (3,2) of (3,2)");
    codes.clear();
}

// A failure while the table is made stops it and reaches the caller on its
// own thread, whatever the other threads are doing, and no line follows the
// pair it stopped at.
TEST(PairEngineFailure, ReachesTheCallerAndEndsTheLines) {
    std::vector<std::unique_ptr<HopCode>> codes;
    for (int a = 1; a <= 28; ++a) codes.push_back(std::make_unique<HyperHopCode>(28, a));
    std::vector<const HopCode*> list;
    for (const auto& code : codes) list.push_back(code.get());
    omp_set_num_threads(4);
    std::ostringstream lines;
    std::optional<hopsim::Failure> failure;
    {
        const hopsim::TraceRedirect redirect(&lines);
        failure = failureOf([&] {
            hopsim::statsOfEveryPair(list, list, [](int i, int j, std::unique_ptr<HitStat>) {
                if (i == 2 && j == 5) hopsim::refuse("stopped at (2,5)");
            });
        });
    }
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "stopped at (2,5)");
    const std::vector<std::string> written = linesOf(lines.str());
    ASSERT_EQ(written.size(), 2u * 28 + 6);
    EXPECT_EQ(written.back(), "progress... (2,5) of (27,27)");
}

}  // namespace
