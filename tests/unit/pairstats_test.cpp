// The pair engine: figures of every ordered pair, handed over in the order of
// a sequential run whatever the number of threads.
#include "pairstats.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "direct_hits.h"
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
    for (int threads : {1, 3, 4, 15}) {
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
    for (int threads : {1, 3, 4, 15}) {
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
    const std::string lines = sequential(rows, columns).out;
    for (int threads : {1, 3, 4, 15}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const EngineRun run = runEngine(rows, columns, threads);
        EXPECT_EQ(run.out, lines);
        EXPECT_EQ(run.received, expected);
    }
    omp_set_num_threads(omp_get_num_procs());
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

// A kind of its own: a float per pair that depends on the roles of both
// codes and on the order of its pieces' merge.
struct Weighed {
    using Figures = float;
    int span;
    std::atomic<int>* computed;

    hopsim::PairWork workOf(int, int) const {
        return {0, span - 1, 3 * hopsim::PairPlan::pieceCost};
    }
    Figures compute(const hopsim::PairPiece& piece) const {
        ++*computed;
        float value = 0.0f;
        for (int k = piece.first; k <= piece.last; ++k)
            value += 1.0f / (piece.i * 7 + piece.j + k + 1);
        return value;
    }
    void merge(Figures& into, const Figures& part) const { into = into * 0.5f + part; }
};

// What a sequential run of the kind gives: pieces of equal thirds, merged in order.
std::vector<float> weighedTable(const Weighed& kind, int rows, int columns, bool swapped) {
    std::vector<float> table;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const int a = swapped && j < i ? j : i;
            const int b = swapped && j < i ? i : j;
            float figures = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float part =
                    kind.compute({a, b, kind.span * k / 3, kind.span * (k + 1) / 3 - 1});
                figures = k == 0 ? part : figures * 0.5f + part;
            }
            table.push_back(figures);
        }
    }
    return table;
}

std::vector<float> weighedRun(const Weighed& kind, const hopsim::PairPlan& plan,
                              hopsim::PieceShare& share = hopsim::everythingHere()) {
    std::vector<float> table;
    int expectedPair = 0;
    hopsim::everyPair(
        kind, plan,
        [&](int i, int j, float figures) {
            EXPECT_EQ(i * plan.columns() + j, expectedPair++);
            table.push_back(figures);
        },
        share);
    return table;
}

TEST(PairEngineSeam, AnyKindKeepsTheOrderAndTheFiguresOfASequentialRun) {
    std::atomic<int> computed{0};
    const Weighed kind{30, &computed};
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "with the swap" : "without symmetry");
        const hopsim::PairPlan plan(hopsim::classesByPosition(9, 9, true), {swap, false},
                                    [&](int i, int j) { return kind.workOf(i, j); });
        const std::vector<float> expected = weighedTable(kind, 9, 9, swap);
        for (int threads : {1, 3, 4, 15}) {
            omp_set_num_threads(threads);
            computed = 0;
            EXPECT_EQ(weighedRun(kind, plan), expected) << threads << " threads";
            EXPECT_EQ(computed, swap ? 45 * 3 : 81 * 3) << "every piece once";
        }
    }
    omp_set_num_threads(omp_get_num_procs());
}

// A record that knows the figures of the first `known` representatives, as a
// checkpoint of an earlier run would, and keeps what it is told.
class KnownFirst final : public hopsim::TableRecord {
public:
    KnownFirst(std::vector<float> figures, std::size_t known)
        : figures(std::move(figures)), known(known) {}
    std::size_t begin(const hopsim::TableShape& table, std::byte* into) override {
        shape = table;
        start = into;
        std::copy_n(figures.begin(), known, reinterpret_cast<float*>(into));
        final = known;
        return known;
    }
    void advance(std::size_t count) override {
        EXPECT_EQ(count, final + 1) << "one representative after the other";
        final = count;
    }
    void end() override {
        const float* const final_figures = reinterpret_cast<const float*>(start);
        kept.assign(final_figures, final_figures + final);
    }
    std::vector<float> figures;
    std::size_t known;
    hopsim::TableShape shape;
    std::byte* start = nullptr;
    std::size_t final = 0;
    std::vector<float> kept;
};

class ResumedTable : public testing::TestWithParam<std::size_t> {};

TEST_P(ResumedTable, TakesTheKnownFiguresAndComputesOnlyTheOthers) {
    std::atomic<int> computed{0};
    const Weighed kind{30, &computed};
    const hopsim::PairPlan plan(hopsim::classesByPosition(9, 9, true), {true, false},
                                [&](int i, int j) { return kind.workOf(i, j); });
    const std::vector<float> expected = weighedTable(kind, 9, 9, true);
    // The figures of every representative, as a whole run leaves them.
    KnownFirst whole({}, 0);
    hopsim::everyPair(
        kind, plan, [](int, int, float) {}, hopsim::everythingHere(), &whole);
    ASSERT_EQ(whole.kept.size(), plan.representatives());
    const std::size_t known = GetParam();
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        // Known figures marked apart from any computed one: the run must take them.
        std::vector<float> figures = whole.kept;
        for (std::size_t r = 0; r < known; ++r) figures[r] += 1000.0f;
        KnownFirst record(figures, known);
        std::vector<float> table;
        computed = 0;
        hopsim::everyPair(
            kind, plan, [&](int, int, float value) { table.push_back(value); },
            hopsim::everythingHere(), &record);
        EXPECT_EQ(computed, static_cast<int>(plan.representatives() - known) * 3);
        for (std::size_t pair = 0; pair < plan.pairs(); ++pair) {
            const std::size_t r = plan.representativeOf(pair);
            EXPECT_EQ(table[pair], expected[pair] + (r < known ? 1000.0f : 0.0f)) << pair;
        }
        EXPECT_EQ(record.shape.rows, 9u);
        EXPECT_EQ(record.shape.representatives, plan.representatives());
        EXPECT_EQ(record.shape.figureBytes, sizeof(float));
        EXPECT_EQ(record.kept, figures) << "every representative final at the end";
    }
    omp_set_num_threads(omp_get_num_procs());
}

// None, the first, part of the table, all of it (45 of 81 pairs with the swap).
INSTANTIATE_TEST_SUITE_P(Known, ResumedTable, testing::Values(0, 1, 20, 44, 45));

// Stands for the processes of a run: this one computes the even pieces, and
// the figures of the odd ones arrive from `elsewhere` when first needed.
class EvenPiecesHere : public hopsim::PieceShare {
public:
    explicit EvenPiecesHere(std::vector<float> elsewhere) : elsewhere(std::move(elsewhere)) {}
    void assign(const hopsim::PairPlan&, std::vector<char>& here) override {
        for (std::size_t k = 1; k < here.size(); k += 2) here[k] = 0;
    }
    void fetch(hopsim::PieceBoard& board, std::size_t piece) override {
        ++fetches;
        // Like a process that sends each own piece on once it is done.
        for (std::size_t k = 1; k < elsewhere.size(); k += 2) {
            board.await(k - 1);
            std::memcpy(board.figuresOf(k), &elsewhere[k], board.figureBytes());
            board.deliver(k);
        }
        EXPECT_TRUE(board.isDone(piece));
    }
    bool reports() const override { return reporting; }
    void finish(hopsim::PieceBoard& board) override {
        ++finished;
        for (std::size_t k = 0; k < elsewhere.size(); k += 2) {
            EXPECT_TRUE(board.isDone(k));
            float own;
            std::memcpy(&own, board.figuresOf(k), sizeof own);
            EXPECT_EQ(own, elsewhere[k]) << "piece " << k;
        }
    }
    std::vector<float> elsewhere;
    bool reporting = true;
    int fetches = 0;
    int finished = 0;
};

TEST(PairEngineSeam, AShareComputesItsPiecesAndReceivesTheOthers) {
    std::atomic<int> computed{0};
    const Weighed kind{30, &computed};
    const hopsim::PairPlan plan(hopsim::classesByPosition(4, 6, false), {true, false},
                                [&](int i, int j) { return kind.workOf(i, j); });
    std::vector<float> pieces;
    for (std::size_t k = 0; k < plan.pieceCount(); ++k)
        pieces.push_back(kind.compute(plan.piece(k)));
    const std::vector<float> expected = weighedTable(kind, 4, 6, false);
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        EvenPiecesHere share(pieces);
        computed = 0;
        EXPECT_EQ(weighedRun(kind, plan, share), expected);
        EXPECT_EQ(computed, static_cast<int>((pieces.size() + 1) / 2));
        EXPECT_EQ(share.fetches, 1);
        EXPECT_EQ(share.finished, 1);

        EvenPiecesHere quiet(pieces);
        quiet.reporting = false;
        EXPECT_TRUE(weighedRun(kind, plan, quiet).empty());
        EXPECT_EQ(quiet.fetches, 0);
        EXPECT_EQ(quiet.finished, 1);
    }
    omp_set_num_threads(omp_get_num_procs());
}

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
        omp_set_num_threads(threads);
        int consumed = 0;
        EXPECT_THROW(hopsim::everyPair(Failing{37}, plan, [&](int, int, int) { ++consumed; }),
                     std::runtime_error);
        EXPECT_LE(consumed, 37);
        consumed = 0;
        EXPECT_THROW(hopsim::everyPair(Failing{1000}, plan,
                                       [&](int i, int j, int) {
                                           if (++consumed == 12) throw std::logic_error("full");
                                           EXPECT_LT(i * 10 + j, 12);
                                       }),
                     std::logic_error);
    }
    omp_set_num_threads(omp_get_num_procs());
}

TEST(PairEngineThreads, EveryCallOfAParallelLoopOnceAndItsFailureAtTheCaller) {
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        std::vector<std::atomic<int>> calls(5000);
        hopsim::forEachInParallel(calls.size(), 1LL << 30, [&](std::size_t k) { ++calls[k]; });
        EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c == 1; }));
        EXPECT_THROW(hopsim::forEachInParallel(calls.size(), 1LL << 30,
                                               [&](std::size_t k) {
                                                   if (k == 1234) throw std::runtime_error("k");
                                               }),
                     std::runtime_error);
    }
    omp_set_num_threads(omp_get_num_procs());
}

int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string entry; std::getline(status, entry);) {
        if (entry.rfind("Threads:", 0) == 0) return std::stoi(entry.substr(8));
    }
    return -1;
}

// A small table runs on the calling thread alone, a large one on more, and no
// thread outlives its table.
TEST(PairEngineThreads, AsManyAsTheWorkFeedsAndNoneAfterTheTable) {
    CodeList small = familyOf(28, [](int a) { return std::make_unique<HyperHopCode>(28, a); });
    CodeList large = familyOf(112, [](int a) { return std::make_unique<HyperHopCode>(112, a); });
    omp_set_num_threads(8);
    const int before = threadsOfThisProcess();
    ASSERT_GT(before, 0);
    int most = 0;
    auto count = [&](int, int, std::unique_ptr<HitStat>) {
        most = std::max(most, threadsOfThisProcess());
    };
    traceOf([&] { hopsim::statsOfEveryPair(viewOf(small), viewOf(small), count); });
    EXPECT_EQ(most, before);
    EXPECT_EQ(threadsOfThisProcess(), before);
    most = 0;
    traceOf([&] { hopsim::statsOfEveryPair(viewOf(large), viewOf(large), count); });
    EXPECT_GT(most, before);
    EXPECT_LE(most, before + 7);
    EXPECT_EQ(threadsOfThisProcess(), before);
    omp_set_num_threads(omp_get_num_procs());
    release(small);
    release(large);
}

}  // namespace
