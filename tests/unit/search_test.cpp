// Code design by search: every Costas array of small orders and families of
// codes under hit bounds, each result counted again here without the module.
#include "search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "failure_of.h"

namespace {

using hopsim::search::FamilyBounds;
using hopsim::search::FamilyResult;

std::vector<std::vector<int>> rowsOf(const hopsim::search::CostasArrays& arrays) {
    std::vector<std::vector<int>> rows;
    for (std::size_t r = 0; r < arrays.count(); ++r) {
        rows.emplace_back(arrays.hops.begin() + r * arrays.order,
                          arrays.hops.begin() + (r + 1) * arrays.order);
    }
    return rows;
}

// A permutation whose n (n - 1) / 2 column pairs give as many distinct
// (column distance, hop difference) vectors.
bool distanceVectorsDistinct(const std::vector<int>& hops) {
    const int n = static_cast<int>(hops.size());
    std::vector<int> sorted = hops;
    std::sort(sorted.begin(), sorted.end());
    for (int v = 0; v < n; ++v) {
        if (sorted[v] != v) return false;
    }
    std::set<std::pair<int, int>> vectors;
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) vectors.insert({b - a, hops[b] - hops[a]});
    }
    return static_cast<int>(vectors.size()) == n * (n - 1) / 2;
}

struct Order {
    int n;
    std::size_t published;
};

class CostasCount : public testing::TestWithParam<Order> {};

TEST_P(CostasCount, MatchesThePublishedCountWithDistinctSortedArrays) {
    const Order order = GetParam();
    const auto rows = rowsOf(hopsim::search::costasArrays(order.n));
    EXPECT_EQ(rows.size(), order.published);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end());
    for (const auto& row : rows) ASSERT_TRUE(distanceVectorsDistinct(row));
}

INSTANTIATE_TEST_SUITE_P(Orders, CostasCount,
                         testing::Values(Order{1, 1}, Order{2, 2}, Order{3, 4}, Order{4, 12},
                                         Order{5, 40}, Order{6, 116}, Order{7, 200}, Order{8, 444},
                                         Order{9, 760}, Order{10, 2160}, Order{11, 4368},
                                         Order{12, 7852}));

// The eight symmetries of the square, written out: reflections of the
// columns and of the slots, and the transpose.
std::vector<int> image(const std::vector<int>& hops, int which) {
    const int n = static_cast<int>(hops.size());
    std::vector<int> out(n);
    for (int c = 0; c < n; ++c) {
        int column = (which & 1) ? n - 1 - c : c;
        int slot = (which & 2) ? n - 1 - hops[c] : hops[c];
        if (which & 4) std::swap(column, slot);
        out[column] = slot;
    }
    return out;
}

TEST(CostasSymmetry, TheEightSymmetriesMapTheSetOfOrderNineToItself) {
    const auto rows = rowsOf(hopsim::search::costasArrays(9));
    const std::set<std::vector<int>> all(rows.begin(), rows.end());
    for (const auto& row : rows) {
        for (int which = 0; which < 8; ++which) ASSERT_TRUE(all.count(image(row, which)));
    }
}

TEST(CostasThreads, OneThreadAndFourGiveTheSameRows) {
    hopsim::search::SearchControl one;
    one.threads = 1;
    hopsim::search::SearchControl four;
    four.threads = 4;
    EXPECT_EQ(hopsim::search::costasArrays(10, one).hops,
              hopsim::search::costasArrays(10, four).hops);
}

TEST(CostasStop, ASetFlagEndsTheSearch) {
    std::atomic<bool> stop{true};
    hopsim::search::SearchControl control;
    control.stop = &stop;
    EXPECT_THROW(hopsim::search::costasArrays(16, control), hopsim::search::Stopped);
}

TEST(CostasOrder, OrdersOutsideOneToThirtyTwoAreRefused) {
    for (const int n : {0, 33}) {
        expectViolated([&] { hopsim::search::costasArrays(n); }, "order >= 1 && order <= 32",
                       "search", "costasArrays");
    }
}

TEST(IsCostas, TellsArraysFromOtherSequences) {
    const std::vector<int> costas = {1, 0, 2};
    const std::vector<int> diagonal = {0, 1, 2};
    const std::vector<int> repeated = {0, 0, 1};
    EXPECT_TRUE(hopsim::search::isCostas(costas.data(), 3));
    EXPECT_FALSE(hopsim::search::isCostas(diagonal.data(), 3));
    EXPECT_FALSE(hopsim::search::isCostas(repeated.data(), 3));
}

// The largest count of pulse pairs per (frame shift, slot shift), skipping
// the zero shift when both codes are one.
int largestHits(const std::vector<int>& a, const std::vector<int>& b, bool same) {
    std::map<std::pair<int, int>, int> cells;
    for (std::size_t c = 0; c < a.size(); ++c) {
        for (std::size_t k = 0; k < b.size(); ++k) {
            if (same && c == k) continue;
            ++cells[{static_cast<int>(c) - static_cast<int>(k), a[c] - b[k]}];
        }
    }
    int largest = 0;
    for (const auto& cell : cells) largest = std::max(largest, cell.second);
    return largest;
}

class FamilySearch : public testing::TestWithParam<FamilyBounds> {};

TEST_P(FamilySearch, FindsAFamilyThatMeetsTheBoundsPairByPair) {
    const FamilyBounds bounds = GetParam();
    hopsim::search::FamilyOptions options;
    options.seed = 7;
    options.timeLimit = 20.0;
    const FamilyResult result = hopsim::search::searchFamily(bounds, options);
    ASSERT_EQ(result.outcome, FamilyResult::Outcome::found) << result.reason;
    ASSERT_EQ(static_cast<int>(result.codes.size()), bounds.count);
    for (std::size_t i = 0; i < result.codes.size(); ++i) {
        const auto& code = result.codes[i];
        ASSERT_EQ(static_cast<int>(code.size()), bounds.period);
        for (const int hop : code) ASSERT_TRUE(hop >= 0 && hop < bounds.slots);
        EXPECT_LE(largestHits(code, code, true), bounds.maxAuto);
        for (std::size_t j = i + 1; j < result.codes.size(); ++j) {
            EXPECT_LE(largestHits(code, result.codes[j], false), bounds.maxCross);
        }
    }
}

// {period, slots, count, max_cross, max_auto}: the first space is listed
// whole, the others are searched locally.
INSTANTIATE_TEST_SUITE_P(Bounds, FamilySearch,
                         testing::Values(FamilyBounds{5, 4, 3, 2, 1}, FamilyBounds{8, 8, 4, 2, 1},
                                         FamilyBounds{12, 12, 6, 2, 2}));

TEST(FamilySearchEnd, BoundsNoCodeMeetsEndWithAReason) {
    // Two codes always hit somewhere; three pulses one frame apart cannot
    // all differ in one slot; the exhaustive search runs out of codes.
    for (const FamilyBounds& bounds :
         {FamilyBounds{6, 6, 2, 0, 1}, FamilyBounds{7, 2, 1, 3, 1}, FamilyBounds{4, 3, 12, 1, 1}}) {
        const FamilyResult result = hopsim::search::searchFamily(bounds);
        EXPECT_EQ(result.outcome, FamilyResult::Outcome::impossible);
        EXPECT_FALSE(result.reason.empty());
        EXPECT_TRUE(result.codes.empty());
    }
}

TEST(FamilySearchEnd, ANegativeBoundIsRefused) {
    expectViolated(
        [] {
            hopsim::search::searchFamily(FamilyBounds{4, 4, 2, -1, 1});
        },
        "max_cross >= 0", "search", "searchFamily");
}

}  // namespace
