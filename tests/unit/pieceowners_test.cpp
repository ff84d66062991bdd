// The pieces of a table shared among the processes of a job: each piece goes
// to exactly one process, the work comes out even, and every stretch of the
// table is spread over all of them.
#include "pieceowners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "pairstats.h"

namespace {

// A table of rows x columns distinct codes, pair (i, j) costing
// (i + 1) * (j + 1) * scale, cut by the engine into pieces of at most
// PairPlan::pieceCost.
hopsim::PairPlan planOf(int rows, int columns, long long scale) {
    return hopsim::PairPlan(hopsim::classesByPosition(rows, columns, false), {},
                            [scale](int i, int j) {
                                return hopsim::PairWork{0, 999, (i + 1LL) * (j + 1) * scale};
                            });
}

class PiecesOfEachProcess : public testing::TestWithParam<std::tuple<int, int, long long, int>> {};

TEST_P(PiecesOfEachProcess, EveryPieceOnceAndTheWorkEven) {
    const auto [rows, columns, scale, processes] = GetParam();
    const hopsim::PairPlan plan = planOf(rows, columns, scale);
    const auto pieces = hopsim::piecesOfEachProcess(plan, processes);
    ASSERT_EQ(pieces.size(), static_cast<std::size_t>(processes));

    std::vector<int> owners(plan.pieceCount(), 0);
    long long most = 0;
    long long least = -1;
    long long largestPiece = 0;
    for (const auto& own : pieces) {
        EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));
        long long work = 0;
        for (std::size_t k : own) {
            ++owners[k];
            work += plan.costOf(k);
            largestPiece = std::max(largestPiece, plan.costOf(k));
        }
        most = std::max(most, work);
        least = least < 0 ? work : std::min(least, work);
    }
    for (std::size_t k = 0; k < owners.size(); ++k) EXPECT_EQ(owners[k], 1) << "piece " << k;
    // Each piece went to the least loaded process, so no process is ahead
    // of another by more than one piece.
    EXPECT_LE(most - least, largestPiece);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PiecesOfEachProcess,
    testing::Values(std::make_tuple(1, 1, 1LL, 1), std::make_tuple(1, 1, 1LL, 4),
                    std::make_tuple(5, 7, 1000LL, 3), std::make_tuple(9, 9, 40000LL, 4),
                    std::make_tuple(4, 6, 300000LL, 15), std::make_tuple(12, 3, 1LL << 17, 2)));

TEST(PiecesOfEachProcess, PiecesOfEqualCostGoRoundTheProcesses) {
    // Every pair of the same cost below one piece: one piece per pair.
    const hopsim::PairPlan plan(hopsim::classesByPosition(6, 6, false), {}, [](int, int) {
        return hopsim::PairWork{0, 9, 100};
    });
    const auto pieces = hopsim::piecesOfEachProcess(plan, 4);
    for (std::size_t process = 0; process < pieces.size(); ++process) {
        for (std::size_t n = 0; n < pieces[process].size(); ++n) {
            EXPECT_EQ(pieces[process][n], n * pieces.size() + process);
        }
    }
}

TEST(PiecesOfEachProcess, TheConsoleComputesLessByWhatItsLinesCost) {
    const hopsim::PairPlan plan = planOf(8, 8, 50000);
    const long long perPair = 20000;
    const auto pieces = hopsim::piecesOfEachProcess(plan, 3, perPair);
    std::vector<long long> work;
    long long largestPiece = 0;
    for (const auto& own : pieces) {
        long long sum = 0;
        for (std::size_t k : own) {
            sum += plan.costOf(k);
            largestPiece = std::max(largestPiece, plan.costOf(k));
        }
        work.push_back(sum);
    }
    work[0] += static_cast<long long>(plan.pairs()) * perPair;
    EXPECT_LT(work[0] - static_cast<long long>(plan.pairs()) * perPair, work[1]);
    for (long long other : work) {
        EXPECT_LE(std::max(other, work[0]) - std::min(other, work[0]), largestPiece);
    }
}

// Lines that cost more than the whole table leave the console no piece.
TEST(PiecesOfEachProcess, ACheapTableIsLeftToTheOthers) {
    const hopsim::PairPlan plan = planOf(2, 2, 10);
    const auto pieces = hopsim::piecesOfEachProcess(plan, 2, 1000);
    EXPECT_TRUE(pieces[0].empty());
    EXPECT_EQ(pieces[1].size(), plan.pieceCount());
}

TEST(PiecesOfEachProcess, OneProcessComputesEverything) {
    const hopsim::PairPlan plan = planOf(3, 4, 100000);
    const auto pieces = hopsim::piecesOfEachProcess(plan, 1);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].size(), plan.pieceCount());
}

}  // namespace
