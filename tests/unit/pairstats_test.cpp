// The pair engine: figures of every ordered pair, handed over in the order of
// a sequential run whatever the number of threads.
#include "pairstats.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "direct_hits.h"
#include "experiments.h"
#include "failure_of.h"
#include "hit_test_support.h"
#include "hitmatrix.h"
#include "hittables.h"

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

// The engine's figures of every pair; what the library wrote on the trace
// sink meanwhile (nothing: the console writes the lines) is in out.
EngineRun runEngine(const std::vector<const HopCode*>& rows,
                    const std::vector<const HopCode*>& columns, int threads) {
    EngineRun run;
    run.out = traceOf([&] {
        hopsim::hitTable(
            rows, columns,
            [&run](int i, int j, const hopsim::PairFigures& figures) {
                run.received.push_back({i, j, figures.maximum, figures.subMaximum, figures.mean()});
                run.meanSum += figures.mean();
            },
            {.control = hopsim::Control{}.onThreads(threads)});
    });
    return run;
}

// What a sequential run of computeStats over the pairs gives, and the lines
// the console writes beside it.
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

// A code of 1 ... most columns and rows whose hop values include columns
// without a pulse (below 0, or nh).
std::unique_ptr<TestCode> randomCode(std::mt19937& random, int most) {
    std::uniform_int_distribution<int> size(1, most);
    const int np = size(random), nh = size(random);
    std::uniform_int_distribution<int> hop(-2, nh);
    std::vector<int> hops(static_cast<std::size_t>(np));
    for (int& value : hops) value = hop(random);
    return std::make_unique<TestCode>(np, nh, hops);
}

class PairEngine : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        {
            std::mt19937 random(static_cast<unsigned>(GetParam()));
            for (int k = 0; k < 9; ++k) codes.push_back(randomCode(random, 30));
            codes.push_back(std::make_unique<HyperHopCode>(28, 3));
            codes.push_back(std::make_unique<HyperHopCode>(28, 4));
            // Long pairs are computed in pieces of shifts.
            codes.push_back(std::make_unique<HyperHopCode>(400, 7));
            std::vector<int> wide(1500);
            for (int& value : wide) value = static_cast<int>(random() % 8) - 1;
            codes.push_back(std::make_unique<TestCode>(1500, 6, wide));
        }
    }
    void TearDown() override { codes.clear(); }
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
    for (int threads : {1, 3, 4, 15}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const EngineRun run = runEngine(all, all, threads);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.received, expected.received);
        EXPECT_EQ(run.meanSum, expected.meanSum);  // bit for bit
    }
}

TEST_P(PairEngine, TwoListsMatchTheSequentialRun) {
    const std::vector<const HopCode*> rows = view(0, 4);
    const std::vector<const HopCode*> columns = view(4, 9);
    const EngineRun expected = sequential(rows, columns);
    for (int threads : {1, 3, 4, 15}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const EngineRun run = runEngine(rows, columns, threads);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.received, expected.received);
        EXPECT_EQ(run.meanSum, expected.meanSum);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PairEngine, testing::Values(1, 2, 3));

// The console's lines of a table as the library hands its pairs over: one
// per pair in the order of the lines, and none after a pair whose sink
// failed, whatever the other threads are doing.
std::string linesOfTable(const std::vector<const HopCode*>& rows,
                         const std::vector<const HopCode*>& columns, int stopAt,
                         std::optional<hopsim::Failure>& failure) {
    std::ostringstream lines;
    const hopsim::TraceRedirect redirect(&lines);
    failure.reset();
    try {
        hopsim::PairLines progress(static_cast<long long>(rows.size()),
                                   static_cast<long long>(columns.size()));
        hopsim::hitTable(rows, columns,
                         [&](int i, int j, const hopsim::PairFigures&) {
                             progress.show(i, j);
                             if (i * static_cast<int>(columns.size()) + j == stopAt)
                                 hopsim::refuse("stopped");
                         },
                         {.control = hopsim::Control{}.onThreads(4)});
    } catch (const hopsim::Failure& thrown) {
        failure = thrown;
    }
    return lines.str();
}

TEST(PairEngineLines, NameTheLastPairOfEachListAndEndAtAFailure) {
    std::vector<std::unique_ptr<HopCode>> codes;
    traceOf([&] {
        for (int a = 1; a <= 28; ++a) codes.push_back(std::make_unique<HyperHopCode>(28, a));
    });
    std::vector<const HopCode*> all;
    for (const auto& code : codes) all.push_back(code.get());
    const std::vector<const HopCode*> four(all.begin(), all.begin() + 4);
    const std::vector<const HopCode*> three(all.begin(), all.begin() + 3);
    std::optional<hopsim::Failure> failure;
    const std::string whole = linesOfTable(four, three, -1, failure);
    EXPECT_FALSE(failure);
    EXPECT_EQ(whole, sequential(four, three).out);
    const std::vector<std::string> lines = linesOf(whole);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "progress... (0,0) of (3,2)");
    EXPECT_EQ(lines[5], "progress... (1,2) of (3,2)");
    EXPECT_EQ(lines.back(), "progress... (3,2) of (3,2)");

    const std::vector<std::string> stopped = linesOf(linesOfTable(all, all, 2 * 28 + 5, failure));
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "stopped");
    ASSERT_EQ(stopped.size(), 2u * 28 + 6);
    EXPECT_EQ(stopped.back(), "progress... (2,5) of (27,27)");
    traceOf([&] { codes.clear(); });
}

// ------------------------------------------------------------ time reversal

using CodeList = std::vector<std::unique_ptr<HopCode>>;

std::vector<const HopCode*> viewOf(const CodeList& codes) {
    std::vector<const HopCode*> view;
    for (const auto& code : codes) view.push_back(code.get());
    return view;
}

// The direct enumeration of every pair, as the engine must hand it over.
std::vector<Received> directTable(const std::vector<const HopCode*>& rows,
                                  const std::vector<const HopCode*>& columns) {
    std::vector<Received> table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const DirectHits direct = directHits(*rows[i], *columns[j]);
            table.push_back({static_cast<int>(i), static_cast<int>(j), direct.maximum,
                             direct.subMaximum, direct.mean});
        }
    }
    return table;
}

void expectDirectFigures(const std::vector<const HopCode*>& rows,
                         const std::vector<const HopCode*>& columns) {
    const std::vector<Received> expected = directTable(rows, columns);
    for (int threads : {1, 3, 4, 15}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const EngineRun run = runEngine(rows, columns, threads);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.received, expected);
    }
}

struct FamilyCase {
    const char* name;
    std::function<CodeList()> build;
    // The index of the reversal of each code, -1 for none, as the
    // construction gives it.
    std::function<int(int index, int codes)> reversal;
    // Pairs under the symmetries (Burnside's count over the group of the
    // swap and the reversal); 0 to skip.
    std::size_t classes;
};

std::ostream& operator<<(std::ostream& out, const FamilyCase& c) { return out << c.name; }

template <class Make>
CodeList familyOf(int codes, Make make) {
    CodeList list;
    traceOf([&] {
        for (int i = 0; i < codes; ++i) list.push_back(make(i + 1));
    });
    return list;
}

void release(CodeList& codes) {
    traceOf([&] { codes.clear(); });
}

class FamilyReversal : public testing::TestWithParam<FamilyCase> {};

// Which families hold the time reversal of their codes: the hyperbolic
// congruence code of index a reverses into index p + 1 - a; an extended code
// of multiplicity m | p (blocks of indices a, a + p/m, ...) into p/m + 1 - a;
// the shift-extended codes above multiplicity 1 and the pseudo-random ones
// into none.  On every family the engine gives the direct figures.
TEST_P(FamilyReversal, ClassesFollowTheConstructionAndFiguresTheDirectEnumeration) {
    CodeList codes = GetParam().build();
    const std::vector<const HopCode*> view = viewOf(codes);
    const int n = static_cast<int>(view.size());
    const hopsim::CodeClasses classes = hopsim::classesOf(view, view);
    for (int k = 0; k < n; ++k) {
        const int expected = GetParam().reversal(k + 1, n);
        const int reversed = classes.reversed[classes.row[k]];
        EXPECT_EQ(reversed, expected < 0 ? -1 : classes.row[expected - 1]) << "code " << k + 1;
    }
    if (GetParam().classes != 0) {
        const hopsim::PairPlan plan(classes, hopsim::HitKind::symmetries,
                                    [](int, int) { return hopsim::PairWork{}; });
        EXPECT_EQ(plan.representatives(), GetParam().classes);
    }
    expectDirectFigures(view, view);
    release(codes);
}

int noReversal(int, int) { return -1; }

INSTANTIATE_TEST_SUITE_P(
    Families, FamilyReversal,
    testing::Values(
        // 100 pairs: the swap fixes the 10 of (a, a), the swapped reversal
        // the 10 of (a, 11 - a): (100 + 10 + 10) / 4.
        FamilyCase{"hcc10",
                   [] {
                       return familyOf(10,
                                       [](int a) { return std::make_unique<HyperHopCode>(10, a); });
                   },
                   [](int a, int) { return 11 - a; }, 30},
        FamilyCase{"hcc16",
                   [] {
                       return familyOf(16,
                                       [](int a) { return std::make_unique<HyperHopCode>(16, a); });
                   },
                   [](int a, int) { return 17 - a; }, (256 + 16 + 16) / 4},
        // 5 codes, code 3 its own reversal: (25 + 5 + 1 + 5) / 4.
        FamilyCase{"hccx10m2",
                   [] {
                       return familyOf(
                           5, [](int a) { return std::make_unique<HyperExtHopCode>(2, 10, a); });
                   },
                   [](int a, int n) { return n + 1 - a; }, 9},
        FamilyCase{"hccx10m5",
                   [] {
                       return familyOf(
                           2, [](int a) { return std::make_unique<HyperExtHopCode>(5, 10, a); });
                   },
                   [](int a, int n) { return n + 1 - a; }, 0},
        // 3 does not divide 16: index a reverses into 17 - a - 2 * 5 = 7 - a,
        // which is a code of the family for a = 2 ... 5 only.
        FamilyCase{"hccx16m3",
                   [] {
                       return familyOf(
                           5, [](int a) { return std::make_unique<HyperExtHopCode>(3, 16, a); });
                   },
                   [](int a, int) { return a >= 2 ? 7 - a : -1; }, 0},
        FamilyCase{"hccsx10m2",
                   [] {
                       return familyOf(
                           10, [](int a) { return std::make_unique<HyperSExtHopCode>(2, 10, a); });
                   },
                   noReversal, 55},
        FamilyCase{"pnf10",
                   [] {
                       return familyOf(10,
                                       [](int) { return std::make_unique<PNFullHopCode>(10, 10); });
                   },
                   noReversal, 55},
        FamilyCase{
            "pn10",
            [] { return familyOf(10, [](int) { return std::make_unique<PNHopCode>(10, 6); }); },
            noReversal, 55}),
    [](const testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// A random list made closed under reversal (with a palindrome, a code that is
// present twice and codes whose columns without a pulse hold different hop
// values), shuffled: every pair against the direct enumeration, one list
// against itself and two lists that share only some codes.
class ClosedRandomList : public testing::TestWithParam<int> {};

TEST_P(ClosedRandomList, GivesTheDirectFigures) {
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    CodeList codes;
    traceOf([&] {
        for (int k = 0; k < 6; ++k) {
            std::unique_ptr<TestCode> code = randomCode(random, 14);
            const int np = code->tellPeriod(), nh = code->tellHops();
            const int* hops = code->tellHopValues();
            std::vector<int> reversed(hops, hops + np);
            std::reverse(reversed.begin(), reversed.end());
            // A column without a pulse may hold any hop value out of range.
            for (int& value : reversed) {
                if (value < 0 || value >= nh) value = value < 0 ? nh : -1;
            }
            codes.push_back(std::move(code));
            codes.push_back(std::make_unique<TestCode>(np, nh, reversed));
        }
        codes.push_back(std::make_unique<TestCode>(5, 4, std::vector<int>{1, 3, 0, 3, 1}));
        codes.push_back(std::make_unique<TestCode>(5, 4, std::vector<int>{1, 3, 0, 3, 1}));
        std::shuffle(codes.begin(), codes.end(), random);
    });
    const std::vector<const HopCode*> all = viewOf(codes);
    const hopsim::CodeClasses classes = hopsim::classesOf(all, all);
    for (std::size_t k = 0; k < all.size(); ++k) {
        EXPECT_GE(classes.reversed[classes.row[k]], 0) << "code " << k;
    }
    expectDirectFigures(all, all);
    const std::vector<const HopCode*> rows(all.begin(), all.begin() + 8);
    const std::vector<const HopCode*> columns(all.begin() + 5, all.end());
    expectDirectFigures(rows, columns);
    release(codes);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClosedRandomList, testing::Values(1, 2, 3, 4));

// ---------------------------------------------------------------- the seam

// A kind of its own: a number per pair that depends on the roles of both
// codes and on every step of its range, folded by a sum (the pieces of a
// pair complete in any order).  Each pair costs `pieces` pieces.
struct Weighed {
    using Figures = std::uint64_t;
    int span;
    long long pieces;
    std::atomic<int>* computed;

    hopsim::PairWork workOf(int, int) const {
        return {0, span - 1, pieces * hopsim::PairPlan::pieceCost};
    }
    static std::uint64_t step(int i, int j, int k) {
        return (static_cast<std::uint64_t>(i) * 7919 + static_cast<std::uint64_t>(j) * 104729 +
                static_cast<std::uint64_t>(k)) *
                   2654435761u +
               static_cast<std::uint64_t>(i);
    }
    Figures compute(const hopsim::PairPiece& piece) const {
        if (computed != nullptr) ++*computed;
        Figures value = 0;
        for (int k = piece.first; k <= piece.last; ++k) value += step(piece.i, piece.j, k);
        return value;
    }
    void merge(Figures& into, const Figures& part) const { into += part; }
};

// What a sequential run of the kind gives: every step of every pair (the
// swapped pair below the diagonal takes the figures of the one above).
std::vector<std::uint64_t> weighedTable(const Weighed& kind, int rows, int columns, bool swapped) {
    std::vector<std::uint64_t> table;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const int a = swapped && j < i ? j : i;
            const int b = swapped && j < i ? i : j;
            std::uint64_t figures = 0;
            for (int k = 0; k < kind.span; ++k) figures += Weighed::step(a, b, k);
            table.push_back(figures);
        }
    }
    return table;
}

std::vector<std::uint64_t> weighedRun(const Weighed& kind, const hopsim::PairPlan& plan,
                                      int threads,
                                      hopsim::PieceShare& share = hopsim::everythingHere(),
                                      const hopsim::KnownPairs<std::uint64_t>* known = nullptr) {
    std::vector<std::uint64_t> table;
    int expectedPair = 0;
    hopsim::everyPair(
        kind, plan,
        [&](int i, int j, std::uint64_t figures) {
            EXPECT_EQ(i * plan.columns() + j, expectedPair++);
            table.push_back(figures);
        },
        share, known, nullptr, hopsim::Control{}.onThreads(threads));
    return table;
}

hopsim::PairPlan weighedPlan(const Weighed& kind, int rows, int columns, bool swap) {
    return hopsim::PairPlan(hopsim::classesByPosition(rows, columns, rows == columns),
                            {swap, false}, [&](int i, int j) { return kind.workOf(i, j); });
}

TEST(PairEngineSeam, AnyKindKeepsTheOrderAndTheFiguresOfASequentialRun) {
    std::atomic<int> computed{0};
    const Weighed kind{30, 3, &computed};
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "with the swap" : "without symmetry");
        const hopsim::PairPlan plan = weighedPlan(kind, 9, 9, swap);
        const std::vector<std::uint64_t> expected = weighedTable(kind, 9, 9, swap);
        for (int threads : {1, 3, 4, 15}) {
            computed = 0;
            EXPECT_EQ(weighedRun(kind, plan, threads), expected) << threads << " threads";
            EXPECT_EQ(computed, swap ? 45 * 3 : 81 * 3) << "every piece once";
        }
    }
}

// A share that does not report: it lays out the figures of the stretches it
// is handed, as a process of a job computes them for the console.
class Elsewhere : public hopsim::PieceShare {
public:
    bool reports() const override { return false; }
};

// Stands for the other processes of a job: while the table runs, some
// stretches are computed by a run of its own that does not report, and
// their figures delivered.
class HalfElsewhere : public hopsim::PieceShare {
public:
    HalfElsewhere(const hopsim::PairPlan& plan, const Weighed& kind)
        : remote(plan, elsewhere, hopsim::erasedKindOf(kind), {}) {}
    bool shared() const override { return true; }
    void serve(hopsim::PieceBoard& board) override {
        hopsim::PieceStretch stretch;
        if (++calls % 2 == 0 || !board.claim(5 * hopsim::PairPlan::pieceCost, stretch)) return;
        EXPECT_GE(stretch.end, stretch.first + 1);
        std::vector<std::byte> figures;
        remote.computeStretch(stretch, figures);
        const std::size_t first = board.plan().representativeOfPiece(stretch.first);
        const std::size_t last = board.plan().representativeOfPiece(stretch.end - 1);
        EXPECT_EQ(figures.size(), (last - first + 1) * board.figureBytes());
        board.deliver(stretch, figures.data());
        pieces += stretch.end - stretch.first;
    }
    void finish(hopsim::PieceBoard&) override { ++finished; }
    Elsewhere elsewhere;
    hopsim::TableRun remote;
    int calls = 0;
    std::size_t pieces = 0;
    int finished = 0;
};

TEST(PairEngineSeam, AShareTakesStretchesComputedElsewhere) {
    std::atomic<int> computed{0};
    const Weighed kind{30, 4, &computed};
    const hopsim::PairPlan plan = weighedPlan(kind, 4, 6, false);
    const std::vector<std::uint64_t> expected = weighedTable(kind, 4, 6, false);
    for (int threads : {1, 4}) {
        computed = 0;
        HalfElsewhere share(plan, kind);
        EXPECT_EQ(weighedRun(kind, plan, threads, share), expected);
        // With threads of its own the table may be done before it waits.
        if (threads == 1) EXPECT_GT(share.pieces, 0u);
        EXPECT_EQ(computed, static_cast<int>(plan.pieceCount())) << "every piece once";
        EXPECT_EQ(share.finished, 1);
    }
}

// A process that does not report goes through every pair with default
// figures, after the work its share gives it.
class QuietShare : public Elsewhere {
public:
    void work(hopsim::PieceBoard&) override { ++worked; }
    void finish(hopsim::PieceBoard&) override { ++finished; }
    int worked = 0;
    int finished = 0;
};

TEST(PairEngineSeam, AProcessThatDoesNotReportSeesDefaultFigures) {
    const Weighed kind{30, 2, nullptr};
    const hopsim::PairPlan plan = weighedPlan(kind, 3, 5, false);
    QuietShare share;
    EXPECT_EQ(weighedRun(kind, plan, 0, share), std::vector<std::uint64_t>(15, 0));
    EXPECT_EQ(share.worked, 1);
    EXPECT_EQ(share.finished, 1);
}

// A resumed table hands over the figures it starts with as they stand (a
// prefix of the pairs and later representatives) and computes the rest only.
struct ResumeCase {
    std::size_t prefix;
    std::vector<std::size_t> saved;
};

class PairEngineResume : public testing::TestWithParam<ResumeCase> {};

TEST_P(PairEngineResume, ComputesOnlyWhatIsMissing) {
    std::atomic<int> computed{0};
    const Weighed kind{30, 3, &computed};
    const int n = 7;
    const hopsim::PairPlan plan = weighedPlan(kind, n, n, true);
    std::vector<std::uint64_t> expected = weighedTable(kind, n, n, true);
    hopsim::KnownPairs<std::uint64_t> known;
    // Marked figures, so that taking them as they stand shows.
    std::size_t knownRepresentatives = 0;
    for (std::size_t pair = 0; pair < GetParam().prefix; ++pair) {
        known.prefix.push_back(expected[pair] ^ 1);
        if (plan.isRepresentative(pair)) ++knownRepresentatives;
    }
    for (std::size_t pair : GetParam().saved) {
        known.representatives.emplace_back(pair, expected[pair] ^ 2);
        ++knownRepresentatives;
    }
    for (std::size_t pair = 0; pair < expected.size(); ++pair) {
        const std::size_t from = plan.pairOf(plan.representativeOf(pair));
        if (from < GetParam().prefix) {
            expected[pair] ^= 1;
        } else if (std::count(GetParam().saved.begin(), GetParam().saved.end(), from) != 0) {
            expected[pair] ^= 2;
        }
    }
    for (int threads : {1, 4}) {
        computed = 0;
        EXPECT_EQ(weighedRun(kind, plan, threads, hopsim::everythingHere(), &known), expected);
        EXPECT_EQ(computed, static_cast<int>((plan.representatives() - knownRepresentatives) * 3));
    }
}

// Pairs 1, 10 and 48 are representatives (48 the last pair, (6,6)).
INSTANTIATE_TEST_SUITE_P(Known, PairEngineResume,
                         testing::Values(ResumeCase{0, {}}, ResumeCase{5, {}}, ResumeCase{20, {48}},
                                         ResumeCase{0, {1, 10, 48}}, ResumeCase{49, {}}));

// A record that knows the figures of the first `known` representatives, as a
// checkpoint of an earlier run would, and keeps what it is told.
class KnownFirst final : public hopsim::TableRecord {
public:
    KnownFirst(std::vector<std::uint64_t> figures, std::size_t known)
        : figures(std::move(figures)), known(known) {}
    Room begin(const hopsim::TableShape& table) override {
        shape = table;
        room.assign(table.representatives, 0);
        std::copy_n(figures.begin(), known, room.begin());
        final = known;
        return {reinterpret_cast<std::byte*>(room.data()), known};
    }
    void advance(std::size_t count) override {
        EXPECT_EQ(count, final + 1) << "one representative after the other";
        final = count;
    }
    void end() override { kept.assign(room.begin(), room.begin() + final); }
    std::vector<std::uint64_t> figures;
    std::size_t known;
    hopsim::TableShape shape;
    std::vector<std::uint64_t> room;
    std::size_t final = 0;
    std::vector<std::uint64_t> kept;
};

class RecordedTable : public testing::TestWithParam<std::size_t> {};

TEST_P(RecordedTable, TakesTheKnownRepresentativesAndComputesOnlyTheOthers) {
    std::atomic<int> computed{0};
    const Weighed kind{30, 3, &computed};
    const hopsim::PairPlan plan = weighedPlan(kind, 9, 9, true);
    const std::vector<std::uint64_t> expected = weighedTable(kind, 9, 9, true);
    // The figures of every representative, as a whole run leaves them.
    KnownFirst whole({}, 0);
    hopsim::everyPair(
        kind, plan, [](int, int, std::uint64_t) {}, hopsim::everythingHere(), nullptr, &whole);
    ASSERT_EQ(whole.kept.size(), plan.representatives());
    const std::size_t known = GetParam();
    for (int threads : {1, 4}) {
        // Known figures marked apart from any computed one: the run must take them.
        std::vector<std::uint64_t> figures = whole.kept;
        for (std::size_t r = 0; r < known; ++r) figures[r] ^= 1;
        KnownFirst record(figures, known);
        std::vector<std::uint64_t> table;
        computed = 0;
        hopsim::everyPair(
            kind, plan, [&](int, int, std::uint64_t value) { table.push_back(value); },
            hopsim::everythingHere(), nullptr, &record, hopsim::Control{}.onThreads(threads));
        EXPECT_EQ(computed, static_cast<int>(plan.representatives() - known) * 3);
        for (std::size_t pair = 0; pair < plan.pairs(); ++pair) {
            const bool marked = plan.representativeOf(pair) < known;
            EXPECT_EQ(table[pair], expected[pair] ^ (marked ? 1 : 0)) << pair;
        }
        EXPECT_EQ(record.shape.rows, 9u);
        EXPECT_EQ(record.shape.representatives, plan.representatives());
        EXPECT_EQ(record.shape.figureBytes, sizeof(std::uint64_t));
        EXPECT_EQ(record.kept, figures) << "every representative final at the end";
    }
}

// None, the first, part of the table, all of it (45 of 81 pairs with the swap).
INSTANTIATE_TEST_SUITE_P(Known, RecordedTable, testing::Values(0, 1, 20, 44, 45));

// A kind whose pieces fail from some pair on.
struct Failing {
    using Figures = int;
    int failFrom;
    hopsim::PairWork workOf(int, int) const { return {0, 0, 1 << 20}; }
    Figures compute(const hopsim::PairPiece& piece) const {
        if (piece.i * 10 + piece.j >= failFrom) throw std::runtime_error("no figures");
        return piece.i + piece.j;
    }
    void merge(Figures&, const Figures&) const {}
};

TEST(PairEngineSeam, AFailureOfAPieceOrOfTheConsumerReachesTheCaller) {
    const hopsim::PairPlan plan(hopsim::classesByPosition(10, 10, false), {}, [](int, int) {
        return hopsim::PairWork{0, 0, 1 << 20};
    });
    for (int threads : {1, 4, 15}) {
        const hopsim::Control control = hopsim::Control{}.onThreads(threads);
        int consumed = 0;
        EXPECT_THROW(hopsim::everyPair(
                         Failing{37}, plan, [&](int, int, int) { ++consumed; },
                         hopsim::everythingHere(), nullptr, nullptr, control),
                     std::runtime_error);
        EXPECT_LE(consumed, 37);
        consumed = 0;
        EXPECT_THROW(hopsim::everyPair(
                         Failing{1000}, plan,
                         [&](int i, int j, int) {
                             if (++consumed == 12) throw std::logic_error("full");
                             EXPECT_LT(i * 10 + j, 12);
                         },
                         hopsim::everythingHere(), nullptr, nullptr, control),
                     std::logic_error);
    }
}

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's count of the bytes its allocator has handed out (its
// header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bytes the heap holds now, over every arena, with the blocks it maps
// on their own (under AddressSanitizer, whose allocator replaces the C
// library's, the bytes it has handed out).
std::size_t heapInUse() {
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 now = mallinfo2();
    return now.uordblks + now.hblkhd;
#endif
}

// The most the heap held beyond `before` while the pairs of a table of n x n
// codes, each pair `pieces` pieces of work, were handed over.
std::size_t tableMemory(int n, long long pieces) {
    const Weighed kind{64, pieces, nullptr};
    const std::size_t before = heapInUse();
    std::size_t most = 0;
    const hopsim::PairPlan plan = weighedPlan(kind, n, n, true);
    hopsim::everyPair(
        kind, plan, [&](int, int, std::uint64_t) { most = std::max(most, heapInUse() - before); },
        hopsim::everythingHere(), nullptr, nullptr, hopsim::Control{}.onThreads(4));
    return most;
}

// What a table holds grows with its pairs (p^2 for p codes), not with their
// work: twice the codes take about four times the memory, and eight times
// the pieces per pair none more.
TEST(PairEngineMemory, GrowsWithThePairsNotWithTheirPieces) {
    const std::size_t small = tableMemory(60, 4);
    const std::size_t large = tableMemory(120, 4);
    const std::size_t longer = tableMemory(120, 32);
    ASSERT_GT(small, 0u);
    const double growth = static_cast<double>(large) / static_cast<double>(small);
    EXPECT_GT(growth, 3.0) << small << " then " << large << " bytes";
    EXPECT_LT(growth, 5.5) << small << " then " << large << " bytes";
    EXPECT_LT(static_cast<double>(longer), 1.2 * static_cast<double>(large))
        << large << " then " << longer << " bytes";
    // A few dozen bytes a pair, where a list of the pieces alone would take
    // tens of bytes a piece.
    EXPECT_LT(large, 120u * 120u * 64u);
}

TEST(PairEngineThreads, EveryCallOfAParallelLoopOnceAndItsFailureAtTheCaller) {
    for (int threads : {1, 4, 15}) {
        std::vector<std::atomic<int>> calls(5000);
        hopsim::forEachInParallel(
            calls.size(), 1LL << 30, [&](std::size_t k) { ++calls[k]; }, threads);
        EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c == 1; }));
        EXPECT_THROW(hopsim::forEachInParallel(
                         calls.size(), 1LL << 30,
                         [&](std::size_t k) {
                             if (k == 1234) throw std::runtime_error("k");
                         },
                         threads),
                     std::runtime_error);
    }
}

int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string entry; std::getline(status, entry);) {
        if (entry.rfind("Threads:", 0) == 0) return std::stoi(entry.substr(8));
    }
    return -1;
}

// A kind whose pieces on the calling thread wait until another thread has
// computed one: a table of it ends only when it runs on more threads than
// the calling one, whatever the machine's speed.  Every thread that computes
// a piece is noted.
struct HandedOver {
    using Figures = int;
    std::thread::id caller;
    std::mutex& lock;
    std::condition_variable& computed;
    int& elsewhere;
    std::set<std::thread::id>& threads;

    hopsim::PairWork workOf(int, int) const { return {0, 0, 1 << 20}; }
    Figures compute(const hopsim::PairPiece& piece) const {
        std::unique_lock<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
        if (std::this_thread::get_id() == caller) {
            computed.wait(hold, [&] { return elsewhere > 0; });
        } else {
            ++elsewhere;
            computed.notify_all();
        }
        return piece.i + piece.j;
    }
    void merge(Figures&, const Figures&) const {}
};

// The threads that computed the pieces of a table of hop codes.
std::set<std::thread::id> threadsOfTable(const CodeList& codes, int threads) {
    std::mutex lock;
    std::set<std::thread::id> seen;
    struct Noting {
        using Figures = hopsim::HitKind::Figures;
        hopsim::HitKind kind;
        std::mutex& lock;
        std::set<std::thread::id>& seen;
        hopsim::PairWork workOf(int i, int j) const { return kind.workOf(i, j); }
        Figures compute(const hopsim::PairPiece& piece) const {
            {
                const std::lock_guard<std::mutex> hold(lock);
                seen.insert(std::this_thread::get_id());
            }
            return kind.compute(piece);
        }
        void merge(Figures& into, const Figures& part) const { kind.merge(into, part); }
    };
    const std::vector<const HopCode*> list = viewOf(codes);
    const Noting kind{{list, list}, lock, seen};
    const hopsim::PairPlan plan(hopsim::classesOf(list, list), hopsim::HitKind::symmetries,
                                [&kind](int i, int j) { return kind.workOf(i, j); });
    hopsim::everyPair(
        kind, plan, [](int, int, const hopsim::HitKind::Figures&) {}, hopsim::everythingHere(),
        nullptr, nullptr, hopsim::Control{}.onThreads(threads));
    return seen;
}

// A stop raised from the table's progress ends the table with the Failure of
// a stop at the first pair whose figures are still to compute; progress counts
// the pairs handed over, each after its pair.
TEST(PairEngineControl, ARaisedStopEndsTheTable) {
    CodeList codes = familyOf(28, [](int a) { return std::make_unique<HyperHopCode>(28, a); });
    std::atomic<bool> stop{false};
    std::vector<long long> reported;
    int consumed = 0;
    hopsim::Control control;
    control.threads = 1;
    control.stop = &stop;
    control.progress = [&](long long done, long long total) {
        EXPECT_EQ(total, 28 * 28);
        reported.push_back(done);
        if (done == 100) stop = true;
    };
    expectStopped([&] {
        hopsim::hitTable(viewOf(codes), viewOf(codes),
                         [&](int, int, const hopsim::PairFigures&) { ++consumed; },
                         {.control = control});
    });
    EXPECT_GE(consumed, 100);
    EXPECT_LT(consumed, 28 * 28);
    ASSERT_EQ(reported.size(), static_cast<std::size_t>(consumed));
    for (std::size_t k = 0; k < reported.size(); ++k) {
        EXPECT_EQ(reported[k], static_cast<long long>(k) + 1);
    }
    release(codes);
}

// A small table runs on the calling thread alone, a large one on more, at
// most the threads asked for; the pool's threads outlive the table, but the
// process never holds more than the pool's beside its own.
TEST(PairEngineThreads, AsManyAsTheWorkFeedsAndAtMostThoseAskedFor) {
    CodeList small = familyOf(10, [](int a) { return std::make_unique<HyperHopCode>(10, a); });
    CodeList large = familyOf(112, [](int a) { return std::make_unique<HyperHopCode>(112, a); });
    const int before = threadsOfThisProcess();
    ASSERT_GT(before, 0);
    const std::set<std::thread::id> alone = threadsOfTable(small, 8);
    EXPECT_EQ(alone, std::set<std::thread::id>{std::this_thread::get_id()});
    for (const int threads : {1, 3, 8}) {
        const std::set<std::thread::id> seen = threadsOfTable(large, threads);
        EXPECT_GE(seen.size(), 1U);
        EXPECT_LE(seen.size(), static_cast<std::size_t>(threads));
        EXPECT_LE(threadsOfThisProcess(), before + hopsim::poolThreads());
    }
    if (hopsim::poolThreads() < 2)
        GTEST_SKIP() << "one core: the pool has no thread to hand over to";
    // 100 pairs of 4 threads' worth each: a thread beside the calling one
    // takes a piece, and no more than the 8 asked for take any.
    std::mutex lock;
    std::condition_variable computed;
    int elsewhere = 0;
    std::set<std::thread::id> threads;
    const HandedOver kind{std::this_thread::get_id(), lock, computed, elsewhere, threads};
    const hopsim::PairPlan plan(hopsim::classesByPosition(10, 10, false), {},
                                [&kind](int i, int j) { return kind.workOf(i, j); });
    int pairs = 0;
    hopsim::everyPair(
        kind, plan, [&](int, int, int) { ++pairs; }, hopsim::everythingHere(), nullptr, nullptr,
        hopsim::Control{}.onThreads(8));
    EXPECT_EQ(pairs, 100);
    EXPECT_GT(elsewhere, 0);
    EXPECT_LE(threads.size(), 8U);
    EXPECT_LE(threadsOfThisProcess(), before + hopsim::poolThreads());
    release(small);
    release(large);
}

}  // namespace
