// Code design by search: every Costas array of small orders and families of
// codes under hit bounds, each result counted again here without the module.
#include "search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "failure_of.h"
#include "onecode.h"
#include "parallel.h"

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
    hopsim::Control one;
    one.threads = 1;
    hopsim::Control four;
    four.threads = 4;
    EXPECT_EQ(hopsim::search::costasArrays(10, one).hops,
              hopsim::search::costasArrays(10, four).hops);
}

TEST(CostasStop, ASetFlagEndsTheSearch) {
    std::atomic<bool> stop{true};
    hopsim::Control control;
    control.stop = &stop;
    expectStopped([&] { hopsim::search::costasArrays(16, control); });
}

TEST(CostasProgress, OneCallAtATimeCountingEverySubtree) {
    std::atomic<int> inside{0};
    bool overlapped = false;
    std::vector<long long> counts;
    hopsim::Control control;
    control.threads = 8;
    long long of = 0;
    control.progress = [&](long long done, long long total) {
        overlapped = overlapped || ++inside > 1;
        counts.push_back(done);
        of = total;
        --inside;
    };
    const auto arrays = hopsim::search::costasArrays(12, control);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(static_cast<long long>(counts.size()), arrays.subtrees);
    EXPECT_EQ(of, arrays.subtrees);
    for (std::size_t k = 0; k < counts.size(); ++k) EXPECT_EQ(counts[k], k + 1);
}

// What progress does at its first call: throw, or raise the stop flag, in a
// search far longer than the threads take to see it.
class CostasProgressEnds : public testing::TestWithParam<bool> {};

TEST_P(CostasProgressEnds, TheSearchAndReachesTheCaller) {
    const bool throws = GetParam();
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    hopsim::Control control;
    control.threads = 4;
    control.stop = &stop;
    control.progress = [&](long long, long long) {
        ++calls;
        if (throws) throw std::runtime_error("from progress");
        stop = true;
    };
    if (throws) {
        EXPECT_THROW(hopsim::search::costasArrays(18, control), std::runtime_error);
    } else {
        expectStopped([&] { hopsim::search::costasArrays(18, control); });
    }
    // Each of the threads may report the subtree it was in when the flag was
    // raised (one thread takes its next subtree only after a look at the flag,
    // and the report's lock orders that look after the raise): at most one
    // call a thread, on any number of cores and under any load.  Once progress
    // threw, it is not called again.
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, throws ? 1 : control.threads);
}

INSTANTIATE_TEST_SUITE_P(ThrowOrStop, CostasProgressEnds, testing::Bool());

int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string entry; std::getline(status, entry);) {
        if (entry.rfind("Threads:", 0) == 0) return std::stoi(entry.substr(8));
    }
    return -1;
}

// The loop the searches and the link run on: threads asked for (0: the
// run's), calls.
struct LoopThreads {
    int asked;
    std::size_t calls;
};

class ParallelLoop : public testing::TestWithParam<LoopThreads> {};

// The loop runs on the pool: its threads outlive the loop, so what is counted
// is the threads that ran calls.  Each worker's calls come on one thread, the
// caller's as worker 0, and no more threads run them than were asked for, the
// pool has and the calls need; nor does the process hold more threads than
// the pool's beside those it had.
TEST_P(ParallelLoop, RunsOnTheThreadsAskedForOneWorkerEach) {
    const LoopThreads c = GetParam();
    const int expected = std::min<int>({c.asked > 0 ? c.asked : hopsim::runThreads(),
                                        static_cast<int>(c.calls), hopsim::poolThreads()});
    const int before = threadsOfThisProcess();
    EXPECT_EQ(hopsim::threadsOf(c.calls, c.asked), expected);
    for (int round = 0; round < 2; ++round) {
        std::mutex lock;
        std::map<int, std::thread::id> workers;
        std::set<std::thread::id> threads;
        std::vector<int> calls(c.calls, 0);
        int most = 0;
        hopsim::forEachOnThreads(c.calls, c.asked, [&](std::size_t k, int worker) {
            const std::lock_guard<std::mutex> hold(lock);
            ++calls[k];
            const auto [at, fresh] = workers.emplace(worker, std::this_thread::get_id());
            if (!fresh) EXPECT_EQ(at->second, std::this_thread::get_id());
            threads.insert(std::this_thread::get_id());
            most = std::max(most, threadsOfThisProcess());
        });
        EXPECT_GE(workers.size(), 1U);
        EXPECT_LE(static_cast<int>(workers.size()), expected);
        EXPECT_LT(workers.rbegin()->first, expected);
        EXPECT_EQ(threads.size(), workers.size());
        if (workers.count(0) == 1) EXPECT_EQ(workers[0], std::this_thread::get_id());
        EXPECT_LE(most, before + hopsim::poolThreads());
        EXPECT_LE(threadsOfThisProcess(), before + hopsim::poolThreads());
        EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](int n) { return n == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelLoop,
                         testing::Values(LoopThreads{3, 100}, LoopThreads{12, 100},
                                         LoopThreads{6, 4}, LoopThreads{0, 100},
                                         LoopThreads{1, 100}));

TEST(ParallelLoopFailure, TheFirstExceptionReachesTheCaller) {
    // Hours of calls: the other threads cannot run them all in the moment
    // between the throw and the loop's note of it, however they are
    // scheduled (a loop that went on after a failure would end at ctest's
    // time limit).
    constexpr std::size_t count = std::size_t{1} << 40;
    std::atomic<long long> calls{0};
    EXPECT_THROW(hopsim::forEachOnThreads(count, 4,
                                          [&](std::size_t k, int) {
                                              ++calls;
                                              if (k == 10) throw std::runtime_error("k");
                                          }),
                 std::runtime_error);
    // The calls not yet begun are left out.
    EXPECT_LT(calls, static_cast<long long>(count));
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
    EXPECT_EQ(std::set<std::vector<int>>(result.codes.begin(), result.codes.end()).size(),
              result.codes.size());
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
// whole, the others are searched locally; 16 codes of period 16 are the
// hyperbolic family of 17, 18 of period 20 trimmed codes of 22; 3 codes of
// period 12 in 8 slots, which no construction gives alone, are backtracked
// one after the other.
INSTANTIATE_TEST_SUITE_P(Bounds, FamilySearch,
                         testing::Values(FamilyBounds{5, 4, 3, 2, 1}, FamilyBounds{8, 8, 4, 2, 1},
                                         FamilyBounds{12, 8, 3, 2, 2},
                                         FamilyBounds{12, 12, 6, 2, 2},
                                         FamilyBounds{16, 16, 16, 2, 2},
                                         FamilyBounds{20, 20, 18, 2, 2},
                                         FamilyBounds{9, 9, 20, 9, 3}));

// {period, codes}: windows of the quadratic congruence codes of a prime q
// above the period, cut from the q x q torus, each where it loses no pulse
// (q = 13, 19, 29, 29 and 37), meet two hits with no move of the local search.
class FamilyFromTorus : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(FamilyFromTorus, TheConstructionsGiveTheFamilyWithoutAMove) {
    const auto [period, count] = GetParam();
    hopsim::search::FamilyOptions options;
    options.seed = 3;
    const FamilyResult result =
        hopsim::search::searchFamily(FamilyBounds{period, period, count, 2, 2}, options);
    ASSERT_EQ(result.outcome, FamilyResult::Outcome::found) << result.reason;
    EXPECT_EQ(result.known, count);
    EXPECT_EQ(result.steps, 0);
    ASSERT_EQ(static_cast<int>(result.codes.size()), count);
    EXPECT_EQ(std::set<std::vector<int>>(result.codes.begin(), result.codes.end()).size(),
              result.codes.size());
    for (std::size_t i = 0; i < result.codes.size(); ++i) {
        for (const int hop : result.codes[i]) ASSERT_TRUE(hop >= 0 && hop < period);
        EXPECT_LE(largestHits(result.codes[i], result.codes[i], true), 2);
        for (std::size_t j = i + 1; j < result.codes.size(); ++j) {
            EXPECT_LE(largestHits(result.codes[i], result.codes[j], false), 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, FamilyFromTorus,
                         testing::Values(std::pair{9, 10}, std::pair{15, 18}, std::pair{24, 26},
                                         std::pair{25, 26}, std::pair{32, 30}));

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

// Whether a code's off-peak auto hits stay within the bound, counted pair by
// pair over every column distance.
bool autoWithin(const std::vector<int>& code, int slots, int bound) {
    for (std::size_t lag = 1; lag < code.size(); ++lag) {
        std::vector<int> cells(static_cast<std::size_t>(2 * slots - 1), 0);
        for (std::size_t c = lag; c < code.size(); ++c) {
            if (++cells[static_cast<std::size_t>(code[c] - code[c - lag] + slots - 1)] > bound) {
                return false;
            }
        }
    }
    return true;
}

// The exact search for one code against every code listed: the least code
// whose first hop lies in the lower half, or, where none meets the bound, the
// most columns any code within it holds; the same on one thread and three.
TEST(OneCodeSearch, AgreesWithEveryCodeListed) {
    using hopsim::search::detail::OneCode;
    const hopsim::search::FamilyOptions options;
    const hopsim::search::detail::Watch watch(options);
    for (const auto& [slots, longestPeriod] : {std::pair{2, 12}, {3, 7}, {4, 6}}) {
        for (int bound = 0; bound <= 2; ++bound) {
            int longest = 0;
            for (int period = 1; period <= longestPeriod; ++period) {
                std::vector<int> least;
                std::vector<int> code(static_cast<std::size_t>(period), 0);
                for (bool more = true; more && least.empty();) {
                    if (2 * code[0] <= slots - 1 && autoWithin(code, slots, bound)) least = code;
                    int c = period - 1;
                    while (c >= 0 && ++code[static_cast<std::size_t>(c)] == slots) {
                        code[static_cast<std::size_t>(c--)] = 0;
                    }
                    more = c >= 0;
                }
                if (!least.empty()) longest = period;
                for (const int threads : {1, 3}) {
                    const OneCode one = hopsim::search::detail::searchOneCode(
                        FamilyBounds{period, slots, 1, 0, bound}, watch, threads,
                        hopsim::search::detail::Clock::time_point::max());
                    SCOPED_TRACE(std::to_string(period) + " x " + std::to_string(slots) +
                                 ", bound " + std::to_string(bound) + ", threads " +
                                 std::to_string(threads));
                    if (least.empty()) {
                        ASSERT_EQ(one.outcome, OneCode::Outcome::none);
                        EXPECT_EQ(one.longest, longest);
                    } else {
                        ASSERT_EQ(one.outcome, OneCode::Outcome::found);
                        EXPECT_EQ(one.code, least);
                    }
                }
            }
        }
    }
}

// Time limits beyond what the clock holds search without a limit (progress
// totals 0); a far but reachable one is a limit.  A family of 40 codes is
// out of reach, so only progress, which throws at its third call, ends the
// search: a limit taken for none at all would time out instead.
class FamilyTimeLimit : public testing::TestWithParam<double> {};

TEST_P(FamilyTimeLimit, BeyondTheClockIsNoLimitAndProgressComesOneCallAtATime) {
    const double limit = GetParam();
    hopsim::search::FamilyOptions options;
    options.seed = 3;
    options.timeLimit = limit;
    options.control.threads = 2;
    std::atomic<int> inside{0};
    bool overlapped = false;
    std::vector<std::pair<long long, long long>> calls;
    options.control.progress = [&](long long done, long long total) {
        overlapped = overlapped || ++inside > 1;
        calls.emplace_back(done, total);
        --inside;
        if (calls.size() == 3) throw std::runtime_error("enough");
    };
    EXPECT_THROW(hopsim::search::searchFamily(FamilyBounds{16, 16, 40, 2, 2}, options),
                 std::runtime_error);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(calls.size(), 3u);
    const long long total = limit < 1e9 + 1 ? static_cast<long long>(limit * 1000) : 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(calls[k].second, total);
        if (k > 0) EXPECT_LE(calls[k - 1].first, calls[k].first);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, FamilyTimeLimit,
                         testing::Values(std::numeric_limits<double>::infinity(), 1e300, 1e16,
                                         9.3e15, 1e10, 1e9));

TEST(FamilyTimeLimit, AnUnlimitedSearchEndsWhenItFindsTheFamily) {
    hopsim::search::FamilyOptions options;
    options.seed = 5;
    options.timeLimit = std::numeric_limits<double>::infinity();
    const FamilyResult result =
        hopsim::search::searchFamily(FamilyBounds{12, 12, 6, 2, 2}, options);
    EXPECT_EQ(result.outcome, FamilyResult::Outcome::found);
}

TEST(FamilyThreads, MoreThanTheCoresAreAsManyAsTheCores) {
    // The chains decide the family: a million asked for are the cores' chains.
    auto family = [](int threads) {
        hopsim::search::FamilyOptions options;
        options.seed = 11;
        options.timeLimit = std::numeric_limits<double>::infinity();
        options.control.threads = threads;
        return hopsim::search::searchFamily(FamilyBounds{9, 9, 8, 2, 2}, options).codes;
    };
    // Beyond the constructions' families of period 9: the chains find it.
    const auto many = family(1000000);
    EXPECT_EQ(many.size(), 8u);
    EXPECT_EQ(many, family(hopsim::poolThreads()));
}

TEST(FamilySearchEnd, ANegativeBoundIsRefused) {
    expectViolated(
        [] {
            hopsim::search::searchFamily(FamilyBounds{4, 4, 2, -1, 1});
        },
        "max_cross >= 0", "search", "searchFamily");
}

}  // namespace
