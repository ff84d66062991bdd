// The hit matrix, the hit statistics and their reports.
#include "hitmatrix.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "direct_hits.h"
#include "failure_of.h"
#include "hit_test_support.h"
#include "hitkernel.h"

namespace {

// One list of cell values and the figures expected from it. The submaximum is the largest non-zero
// value below the maximum, or 0 if there is none, and the mean divides by the number of non-zero
// cells alone. For {0, 1, 0, 4, 4, 2, 0} the maximum is 4, the submaximum 2 and the mean 11 / 4,
// since four of the seven cells hold hits.
struct FiguresCase {
    std::vector<int> cells;
    int maximum;
    int subMaximum;
    double mean;
};

class FiguresRule : public testing::TestWithParam<FiguresCase> {};

TEST_P(FiguresRule, MaximumSubmaximumAndMeanOfTheCells) {
    const FiguresCase& example = GetParam();
    hopsim::hitkernel::HitFigures figures;
    // The cells go in one at a time in the listed order, so the figures must come out right
    // whichever value arrives first: {3, 5, 5, 4} raises the maximum midway and finds its
    // submaximum last.
    for (int hits : example.cells) figures.add(hits);
    EXPECT_EQ(figures.maximum, example.maximum);
    EXPECT_EQ(figures.subMaximum, example.subMaximum);
    EXPECT_DOUBLE_EQ(figures.mean(), example.mean);
}

// {5, 3, 5} starts with its maximum, so the 3 must become the submaximum without ever having been
// the maximum, and the second 5 must not be taken for one. {0, 0, 0} has no non-zero cell to
// divide by, and its mean is defined as 0.
INSTANTIATE_TEST_SUITE_P(Cells, FiguresRule,
                         testing::Values(FiguresCase{{3, 5, 5, 4}, 5, 4, 17.0 / 4},
                                         FiguresCase{{5, 3, 5}, 5, 3, 13.0 / 3},
                                         FiguresCase{{0, 0, 0}, 0, 0, 0.0},
                                         // Every non-zero cell equal: no submaximum.
                                         FiguresCase{{2, 0, 2, 2, 0}, 2, 0, 2.0},
                                         FiguresCase{{0, 1, 0, 4, 4, 2, 0}, 4, 2, 11.0 / 4}));

// A random code of np columns and nh rows whose hop values include columns
// without a pulse: -1, values below -1 and values of nh or more.
std::unique_ptr<TestCode> randomCode(std::mt19937& random, int np, int nh) {
    // Pulses are the values 0 to nh - 1. With nh = 1 the draw covers -3 to 2, and 0 alone is a
    // pulse, so small codes often come out with few pulses or none.
    std::uniform_int_distribution<int> hop(-3, nh + 1);
    std::vector<int> hops(static_cast<std::size_t>(np));
    for (int& value : hops) value = hop(random);
    return std::make_unique<TestCode>(np, nh, hops, pN_FAMILY);
}

// Checks computeHits, the printed report and computeStats against directHits for one pair of
// codes. The three results are tested separately, so that an error in one of them shows even when
// the others agree with the reference.
void expectSameAsDirect(const HopCode& a, const HopCode& b) {
    const DirectHits direct = directHits(a, b);
    std::unique_ptr<HitMatrix> matrix;
    std::unique_ptr<HitStat> stat;
    const std::string report = traceOf([&] {
        // Both functions return a raw pointer that the caller owns, hence the reset into a
        // unique_ptr. Printing inside the trace puts the report into the captured text, from which
        // the mean is read further down.
        matrix.reset(computeHits(a, b));
        stat.reset(computeStats(a, b));
        matrix->print();
    });
    for (int row = 0; row < direct.rows; ++row) {
        for (int column = 0; column < direct.columns; ++column) {
            // ASSERT_EQ leaves this function at the first wrong cell, which keeps a broken matrix
            // from flooding the log with one message per cell. It does not stop the caller, which
            // goes on with its next pair.
            ASSERT_EQ(matrix->getByIndex(row, column), direct.cell(row, column))
                << "cell " << row << "," << column;
        }
    }
    // Rows run from 0 to direct.rows - 1, so this index is the first one past the end. The answer
    // -1 cannot be mistaken for a count of hits.
    EXPECT_EQ(matrix->getByIndex(direct.rows, 0), -1);
    // Every pair of pulses meets at exactly one shift.
    auto pulses = [](const HopCode& code) {
        // Counts the columns whose hop lies in 0 to tellHops() - 1, the same rule by which a
        // column takes part in hits.
        long long count = 0;
        for (int c = 0; c < code.tellPeriod(); ++c) {
            const int hop = code.tellHopValues()[c];
            count += hop >= 0 && hop < code.tellHops();
        }
        return count;
    };
    // This sum needs no reference matrix: 4 pulses against 3 must spread exactly 12 hits over the
    // cells, whatever the hop values are. A hit that is lost or counted twice changes the total
    // even if the maximum stays right.
    long long total = 0;
    for (int row = 0; row < direct.rows; ++row) {
        for (int column = 0; column < direct.columns; ++column) {
            total += matrix->getByIndex(row, column);
        }
    }
    EXPECT_EQ(total, pulses(a) * pulses(b));
    EXPECT_EQ(matrix->tellMaximum(), direct.maximum);
    EXPECT_EQ(matrix->tellSubMaximum(), direct.subMaximum);
    // The mean of the matrix is compared as text, taken from its report line; the mean of the
    // HitStat below is compared as a number.
    EXPECT_EQ(lineStarting(report, "Mean hits: "), "Mean hits: " + written(direct.mean));
    EXPECT_EQ(stat->tellMaximum(), direct.maximum);
    EXPECT_EQ(stat->tellSubMaximum(), direct.subMaximum);
    EXPECT_EQ(stat->tellMean(), direct.mean);  // bit for bit
    matrix.reset();
}

// Two random codes of a trial; sizes in 1 ... largest unless the draw says
// otherwise.
struct CodePair {
    std::unique_ptr<TestCode> a;
    std::unique_ptr<TestCode> b;
};

// Draws all four sizes independently, so the codes usually differ in period and in rows. The
// unnamed last parameter is the trial number, kept so that the signature fits RandomTrials::draw.
CodePair uniformPair(std::mt19937& random, int largest, int) {
    std::uniform_int_distribution<int> size(1, largest);
    CodePair pair;
    pair.a = randomCode(random, size(random), size(random));
    pair.b = randomCode(random, size(random), size(random));
    return pair;
}

// Long overlaps take the scan of all cells of a shift, short ones the walk of
// the touched cells; sparse codes (every other trial) let shifts skip the
// visits.
CodePair longAndSparsePair(std::mt19937& random, int largest, int trial) {
    std::uniform_int_distribution<int> size(1, largest);
    const int nhA = size(random), nhB = size(random);
    CodePair pair;
    pair.a = randomCode(random, size(random), nhA);
    // The second code has at least 21 columns, which gives long overlaps even when the first is
    // short. On odd trials it has three times the drawn rows, which thins the pulses out over more
    // vertical shifts. With largest = 40 it reaches 60 columns and 120 rows, so largest bounds the
    // draw and not the final sizes.
    pair.b = randomCode(random, size(random) + 20, trial % 2 == 0 ? nhB : nhB * 3);
    return pair;
}

// Besides the drawn pair, each code is compared with itself, passing the same object twice. That
// is the autocorrelation case, which two independent draws would hardly produce.
void matchesTheCellEnumeration(std::mt19937&, const HopCode& a, const HopCode& b) {
    expectSameAsDirect(a, b);
    expectSameAsDirect(a, a);
    expectSameAsDirect(b, b);
}

// Codes whose cells may reach 2^15 hits count in int; the same walk on small
// codes must agree with the 16-bit counts.
void wideCountsMatch(std::mt19937&, const HopCode& a, const HopCode& b) {
    namespace kernel = hopsim::hitkernel;
    bool complete = true;
    const int nhB = b.tellHops();
    // walkShifts works on prepared hop lists and not on the codes. The two calls differ in their
    // offset and in the mark for a column without a pulse, so the arguments for a and b must not
    // be exchanged.
    const std::vector<int> pa = kernel::preparedHops(a, nhB, kernel::noPulseA, complete);
    const std::vector<int> pb = kernel::preparedHops(b, 0, kernel::noPulseB, complete);
    // The visitor ignores what it is given, because this test compares just the figures that the
    // walk returns.
    auto none = [](int, int, int) {};
    // The first template argument makes the counters int. Two codes of nhA and nhB rows have nhA +
    // nhB - 1 vertical shifts, and the horizontal shifts run from 1 - npB to npA - 1. For periods
    // 5 and 7 that is -6 to 4, or 11 shifts.
    const kernel::HitFigures wide = kernel::walkShifts<int, true, false>(
        pa, pb, a.tellPeriod(), b.tellPeriod(), a.tellHops() + nhB - 1, 1 - b.tellPeriod(),
        a.tellPeriod() - 1, none);
    const DirectHits direct = directHits(a, b);
    EXPECT_EQ(wide.maximum, direct.maximum);
    EXPECT_EQ(wide.subMaximum, direct.subMaximum);
    EXPECT_EQ(wide.mean(), direct.mean);
}

// Cuts the horizontal shifts into three neighbouring ranges, computes the figures of each and
// merges them. Periods 5 and 7 with cuts at -2 and 3 give the ranges -6 to -3, -2 to 2 and 3 to 4,
// which together hold each of the 11 shifts once. An overlap or a gap would falsify the mean.
void shiftRangesMerge(std::mt19937& random, const HopCode& a, const HopCode& b) {
    namespace kernel = hopsim::hitkernel;
    const int first = 1 - b.tellPeriod(), last = a.tellPeriod() - 1;
    // The upper limit is last + 1 so that the final range can be empty. The first range is empty
    // when cutA equals first, and the middle one when both cuts are equal, so merging has to cope
    // with figures of no shifts at all.
    std::uniform_int_distribution<int> cut(first, last + 1);
    int cutA = cut(random), cutB = cut(random);
    if (cutA > cutB) std::swap(cutA, cutB);
    // The range of the largest shifts comes first and the others are merged into it, so the result
    // may not depend on the ranges arriving in ascending order.
    kernel::HitFigures merged = kernel::figuresOf(a, b, cutB, last);
    merged.merge(kernel::figuresOf(a, b, first, cutA - 1));
    merged.merge(kernel::figuresOf(a, b, cutA, cutB - 1));
    const DirectHits direct = directHits(a, b);
    EXPECT_EQ(merged.maximum, direct.maximum);
    EXPECT_EQ(merged.subMaximum, direct.subMaximum);
    EXPECT_EQ(merged.mean(), direct.mean);
}

// Two codes of one period, with columns without a pulse.
CodePair periodicPair(std::mt19937& random, int largest, int) {
    std::uniform_int_distribution<int> size(1, largest);
    // The period is drawn once and used for both codes, since periodic hits are defined for a
    // common period. The rows stay independent, and where np is a multiple of 3 the second code
    // gets nine times the drawn rows, up to 216 for a largest size of 24.
    const int np = size(random);
    CodePair pair;
    pair.a = randomCode(random, np, size(random));
    pair.b = randomCode(random, np, size(random) * (np % 3 == 0 ? 9 : 1));
    return pair;
}

// Cell (v, h) of the periodic hits counts the columns c at which a's pulse
// lies v slots above b's pulse in column (c - h) mod np, cell by cell.
void periodicMatchesTheCyclicCount(std::mt19937& random, const HopCode& a, const HopCode& b) {
    namespace kernel = hopsim::hitkernel;
    const int np = a.tellPeriod();
    const int nhA = a.tellHops();
    const int nhB = b.tellHops();
    const int rows = nhA + nhB - 1;
    // One row of np cells for each vertical shift, smallest shift first: shift v sits in row v +
    // nhB - 1, so v = 1 - nhB lands in row 0 and v = nhA - 1 in the last one. The cast makes the
    // product a size_t.
    std::vector<int> expected(static_cast<std::size_t>(rows) * np, 0);
    kernel::HitFigures direct;
    for (int h = 0; h < np; ++h) {
        for (int v = 1 - nhB; v <= nhA - 1; ++v) {
            int hits = 0;
            // The limits keep r within a's rows and r - v within b's rows, so neither code is
            // asked for a row it lacks. With nhA = 5, nhB = 3 and v = 4, r can only be 4, which
            // pairs a's top row with b's row 0.
            for (int r = std::max(0, v); r <= std::min(nhA - 1, v + nhB - 1); ++r) {
                for (int c = 0; c < np; ++c) {
                    // The remainder of a negative number is negative in C++, hence the second
                    // step: for c = 0, h = 2 and np = 5, -2 % 5 is -2, and adding 5 gives column
                    // 3. The && yields 0 or 1, so each column adds at most one hit.
                    hits += a.getByIndex(r, c) && b.getByIndex(r - v, ((c - h) % np + np) % np);
                }
            }
            expected[static_cast<std::size_t>(v + nhB - 1) * np + h] = hits;
            // Empty cells are added too. They leave the mean alone, because it is taken over the
            // cells with hits.
            direct.add(hits);
        }
    }
    // The cells start at 0 so that one the walk does not report still compares as a cell without
    // hits. The visitor receives the horizontal shift before the row, the reverse of the index
    // order of a matrix.
    std::vector<int> cells(expected.size(), 0);
    const kernel::HitFigures walked = kernel::walkHits<true, true>(
        a, b, 0, np - 1, [&](int h, int row, int hits) { cells[row * np + h] = hits; });
    EXPECT_EQ(cells, expected);
    // The cut may be 0 or np, which leaves one of the two ranges empty. The upper range is
    // computed first, and the lower one is merged into it.
    const int cut = std::uniform_int_distribution<int>(0, np)(random);
    kernel::HitFigures merged = kernel::figuresOf<true>(a, b, cut, np - 1);
    merged.merge(kernel::figuresOf<true>(a, b, 0, cut - 1));
    // Three routes must give the same figures: the walk that reports its cells, two merged ranges
    // of shifts, and the call that names no range and so covers the whole period.
    for (const kernel::HitFigures& figures : {walked, merged, kernel::figuresOf<true>(a, b)}) {
        EXPECT_EQ(figures.maximum, direct.maximum);
        EXPECT_EQ(figures.subMaximum, direct.subMaximum);
        EXPECT_EQ(figures.mean(), direct.mean());
    }
}

// Exchanging the codes negates both shifts, so the same counts appear in other places of the
// matrix. The figures depend on the counts and not on their places. The means can be compared
// exactly, since both divide the same total by the same number of cells.
void swappedCodesAgree(std::mt19937&, const HopCode& a, const HopCode& b) {
    const std::unique_ptr<HitStat> ab(computeStats(a, b));
    const std::unique_ptr<HitStat> ba(computeStats(b, a));
    EXPECT_EQ(ab->tellMaximum(), ba->tellMaximum());
    EXPECT_EQ(ab->tellSubMaximum(), ba->tellSubMaximum());
    EXPECT_EQ(ab->tellMean(), ba->tellMean());
}

// A property of the hit computation over many random pairs of codes.
struct RandomTrials {
    // Used as the name of the test instance, so it has to be unique within the suite and made of
    // characters that may stand in a C++ identifier.
    const char* name;
    // A fixed seed lets a failing trial be repeated. The generator runs on from trial to trial, so
    // trial 40 comes out the same only after the 40 trials before it have been drawn.
    unsigned seed;
    int trials;
    int largest;
    // Gets the trial number as well, so that a draw can alternate between kinds of codes, as
    // longAndSparsePair does with even and odd trials.
    CodePair (*draw)(std::mt19937& random, int largest, int trial);
    // Receives the generator that drew the codes, for properties that need random choices of their
    // own, such as the cuts between ranges of shifts. An extra draw in a property therefore
    // changes the codes of the later trials.
    void (*property)(std::mt19937& random, const HopCode& a, const HopCode& b);
};

class RandomCodePairs : public testing::TestWithParam<RandomTrials> {};

TEST_P(RandomCodePairs, HaveTheProperty) {
    const RandomTrials& trials = GetParam();
    std::mt19937 random(trials.seed);
    for (int trial = 0; trial < trials.trials; ++trial) {
        const CodePair pair = trials.draw(random, trials.largest, trial);
        // Adds the trial number to each failure reported while this scope lasts, including those
        // raised inside the property function, which does not know the number itself.
        SCOPED_TRACE("trial " + std::to_string(trial));
        trials.property(random, *pair.a, *pair.b);
    }
}

// The draw and the property of an entry have to suit each other: periodicMatchesTheCyclicCount
// takes np from the first code alone, so it goes with periodicPair, which gives both codes one
// period. The other properties accept codes of any two sizes.
INSTANTIATE_TEST_SUITE_P(
    PulseWalk, RandomCodePairs,
    testing::Values(RandomTrials{"AnySizeGivesTheCellEnumeration", 7, 300, 11, uniformPair,
                                 matchesTheCellEnumeration},
                    RandomTrials{"LongAndSparseGivesTheCellEnumeration", 5, 60, 40,
                                 longAndSparsePair, matchesTheCellEnumeration},
                    RandomTrials{"WideCountsGiveTheFiguresOfNarrowOnes", 3, 100, 30, uniformPair,
                                 wideCountsMatch},
                    RandomTrials{"FiguresOfShiftRangesMergeIntoThoseOfAllShifts", 13, 200, 25,
                                 uniformPair, shiftRangesMerge},
                    RandomTrials{"SwappedCodesGiveTheSameFigures", 11, 100, 15, uniformPair,
                                 swappedCodesAgree},
                    RandomTrials{"PeriodicGivesTheCyclicCount", 17, 200, 24, periodicPair,
                                 periodicMatchesTheCyclicCount}),
    [](const testing::TestParamInfo<RandomTrials>& info) { return std::string(info.param.name); });

TEST(PulseWalk, EveryFamilyAgainstEveryFamilyGivesTheCellEnumeration) {
    std::vector<std::unique_ptr<HopCode>> codes;
    codes.emplace_back(std::make_unique<HyperHopCode>(4, 1));
    codes.emplace_back(std::make_unique<HyperHopCode>(10, 3));
    codes.emplace_back(std::make_unique<HyperHopCode>(10, 0));  // no pulse at all
    codes.emplace_back(std::make_unique<PNHopCode>(7, 3));
    codes.emplace_back(std::make_unique<PNFullHopCode>(5, 8));
    codes.emplace_back(std::make_unique<HyperExtHopCode>(2, 4, 1));
    codes.emplace_back(std::make_unique<HyperExtHopCode>(3, 10, 2));
    codes.emplace_back(std::make_unique<HyperSExtHopCode>(3, 4, 1));
    codes.emplace_back(std::make_unique<HyperExtHopCode>(2, 4, -3));  // hops below -1
    codes.emplace_back(std::make_unique<HyperHopCode>(28, 5));
    codes.emplace_back(std::make_unique<PNHopCode>(40, 6));
    codes.emplace_back(std::make_unique<HyperSExtHopCode>(2, 16, 3));
    // Runs over ordered pairs, so the 12 codes give 144 comparisons: each code against itself, and
    // each two different codes in both orders. The order matters because it decides which code is
    // shifted.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (std::size_t j = 0; j < codes.size(); ++j) {
            SCOPED_TRACE("pair " + std::to_string(i) + "," + std::to_string(j));
            expectSameAsDirect(*codes[i], *codes[j]);
        }
    }
    codes.clear();
}

TEST(PulseWalk, ACodeAgainstItselfPeaksAtTheZeroShiftWithItsPulses) {
    // Declared outside the block so that the results outlive the code they were computed from. All
    // the checks then run on data that may not refer back to it.
    std::unique_ptr<HitMatrix> matrix;
    std::unique_ptr<HitStat> stat;
    {
        // With nh = 4 the hops 3, 0, 2 and 0 are pulses, while -1 and 5 lie outside 0 to 3. At
        // zero shift each pulse meets itself, which gives 4 hits, and no shift can give more than
        // the number of pulses.
        const TestCode code(6, 4, {3, -1, 0, 5, 2, 0});  // four pulses
        matrix.reset(computeHits(code, code));
        stat.reset(computeStats(code, code));
    }
    EXPECT_EQ(matrix->getByIndex(3, 5), 4);  // row nh - 1, column np - 1
    EXPECT_EQ(matrix->tellMaximum(), 4);
    EXPECT_EQ(stat->tellMaximum(), 4);
    for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < 11; ++column) {
            // The 7 by 11 matrix is unchanged when turned by half a turn about its centre (3, 5).
            // If a pulse pair meets at shift (v, h), the same pair with its roles exchanged meets
            // at (-v, -h), so cell (0, 2) must equal cell (6, 8).
            EXPECT_EQ(matrix->getByIndex(row, column), matrix->getByIndex(6 - row, 10 - column));
        }
    }
    matrix.reset();
}

// ---------------------------------------------------------------- the matrix

TEST(HitMatrix, TheTraceOfComputeHitsNamesBothCodesAndTheCopies) {
    std::unique_ptr<TestCode> a, b;
    // Built outside traceOf, so that their own constructor lines stay out of the captured text.
    // The HopCode lines expected below therefore stem from the copies made by computeHits.
    a = std::make_unique<TestCode>(5, 5, std::vector<int>{0, 1, 2, 3, 4});
    b = std::make_unique<TestCode>(7, 3, std::vector<int>{0, 1, 2, 0, 1, 2, 0});
    std::ostringstream expected;
    // The trace prints the addresses of the codes, which differ from run to run, so the expected
    // text is put together here from the same pointers. The matrix measures 5 + 3 - 1 = 7 rows by
    // 5 + 7 - 1 = 11 columns, while a code is written as period, then rows.
    expected << "computeHits(" << static_cast<const void*>(a.get()) << ", "
             << static_cast<const void*>(b.get()) << ") started\n"
             << "HitMatrix(7, 11)\nHopCode(5, 5)\nHopCode(7, 3)\n"
             << "computeHits(" << static_cast<const void*>(a.get()) << ", "
             << static_cast<const void*>(b.get()) << ") executed\n";
    std::unique_ptr<HitMatrix> matrix;
    EXPECT_EQ(traceOf([&] { matrix.reset(computeHits(*a, *b)); }), expected.str());
    // The two ~HopCode() lines show that the matrix owns its copies and releases them within its
    // own destructor, between its two trace lines.
    EXPECT_EQ(traceOf([&] { matrix.reset(); }),
              "~HitMatrix() started\n~HopCode()\n~HopCode()\n~HitMatrix() executed\n");
    a.reset();
    b.reset();
}

TEST(HitMatrix, CodesOfDifferentSizesGiveTheirShiftRanges) {
    std::unique_ptr<HitMatrix> matrix;
    const std::string report = traceOf([&] {
        const TestCode a(5, 5, {0, 1, 2, 3, 4}, hCC_FAMILY, 1);
        const TestCode b(7, 3, {0, 1, 2, 0, 1, 2, 0}, pN_FAMILY);
        matrix.reset(computeHits(a, b));
        matrix->print();
    });
    // The corner of the largest shifts compares the last column of a with
    // the first of b: rows 4 and 0.
    EXPECT_EQ(matrix->getByIndex(6, 10), 1);
    EXPECT_EQ(matrix->getByIndex(7, 0), -1);
    EXPECT_EQ(matrix->getByIndex(0, 11), -1);
    // Cuts off the constructor traces that precede the report. The colon matters, since the trace
    // also holds HitMatrix(7, 11). The cut text starts with a line break, so lines[0] is empty,
    // the names are in lines[2], the horizontal shifts in lines[4] and the cells from lines[6] on.
    const std::vector<std::string> lines = linesOf(report.substr(report.find("\nHitMatrix:")));
    EXPECT_EQ(lines[2],
              "Hyperbolic Congruence Code with np = nh = 5, a = 1 vs "
              "Pseudo Random Code with np = 7, nh = 3");
    EXPECT_EQ(lines[4], "-6 -5 -4 -3 -2 -1 0 1 2 3 4 ");
    // The largest vertical shift on top.
    const std::vector<std::string> rowLabels = {"4", "3", "2", "1", "0", "-1", "-2"};
    for (std::size_t k = 0; k < rowLabels.size(); ++k) {
        const std::string& row = lines[6 + k];
        // The vertical shift ends the row after a run of blanks. Searching for two blanks from the
        // right finds the last such pair, so a row "1   0" yields the label "0", while the single
        // blanks between cells are passed over.
        EXPECT_EQ(row.substr(row.rfind("  ") + 2), rowLabels[k]) << row;
    }
    matrix.reset();
}

TEST_F(InTemporaryDirectory, TheOneByOneMatrixReportsAndScript) {
    std::unique_ptr<HitMatrix> matrix;
    {
        const TestCode a(1, 1, {0}, hCC_FAMILY, 1);
        matrix.reset(computeHits(a, a));
    }
    // The code is gone by now, so both reports draw on what the matrix keeps itself. With a path,
    // print writes a plotting script instead of the text report.
    const std::string report = traceOf([&] { matrix->print(); });
    matrix->print("./test.m");
    matrix.reset();
    EXPECT_EQ(report,
              "\nHitMatrix:\n"
              "Hyperbolic Congruence Code with np = nh = 1, a = 1 vs "
              "Hyperbolic Congruence Code with np = nh = 1, a = 1\n"
              "\n0 \n\n1   0\n\n"
              "Maximum hits: 1\nSubMaximum hits: 0\nMean hits: 1\n\n\n");
    // The tick positions count from 1, while the tick labels carry the shifts, so the sole cell
    // stands at position 1 with the label 0 on both axes.
    EXPECT_EQ(fileText("test.m"),
              "%% This file has been automatically generated by a C++ simulator\n"
              "%% and contains the results of numerical analysis\n"
              "\n\n"
              "X = [ 0 ];\n\n"
              "Y = [ 0 ];\n\n"
              "Z = [ 1\n"
              "      ];\n\n"
              "figure(1);\n"
              "title('Auto-Hitmatrix of an Hyperbolic Congruence Code with np = nh = 1 and "
              "parameter a = 1','FontWeight','bold','FontSize',11);\n"
              "xlabel('relative horizontal shift');\n"
              "set(gca,'XTick',[ 1 ]);\n"
              "set(gca,'XTickLabel','0');\n"
              "ylabel('relative vertical shift');\n"
              "set(gca,'YTick',[ 1 ]);\n"
              "set(gca,'YTickLabel','0');\n"
              "hold on;\n"
              "bar3(Z);\n"
              "grid on;\n\n"
              "box on;\n\n");
}

TEST_F(InTemporaryDirectory, TheScriptListsTheRowsFromTheSmallestShiftUp) {
    {
        // Pulses at (column 0, row 1) and (column 1, row 0) against one pulse
        // at row 0: hits at (v 1, h 0) and (v 0, h 1).
        const TestCode a(2, 2, {1, 0}, pN_FAMILY);
        const TestCode b(1, 1, {0}, hCC_FAMILY, 2);
        const std::unique_ptr<HitMatrix> matrix(computeHits(a, b));
        matrix->print("./test.m");
    }
    const std::string script = fileText("test.m");
    // The rows of Z follow Y upwards, the reverse of the text report, which has the largest
    // vertical shift on top. The first row belongs to v = 0 with its hit at h = 1, the second to v
    // = 1 with its hit at h = 0.
    EXPECT_NE(script.find("X = [ 0 1 ];\n\nY = [ 0 1 ];\n\nZ = [ 0 1\n      1 0\n      ];\n"),
              std::string::npos)
        << script;
    EXPECT_EQ(lineStarting(script, "set(gca,'XTickLabel'"), "set(gca,'XTickLabel','0|1');");
    EXPECT_EQ(lineStarting(script, "set(gca,'YTick',"), "set(gca,'YTick',[ 1 2 ]);");
}

// Holds functions that build the codes rather than the codes themselves, because test parameters
// have to be copyable and a unique_ptr is not. Naming one function twice gives two separate
// objects with equal contents.
struct TitleCase {
    std::unique_ptr<TestCode> (*codeA)();
    std::unique_ptr<TestCode> (*codeB)();
    // The title line up to the end of its text. The test appends the closing quote and the font
    // settings, which are the same for each title, and compares the whole line.
    const char* title;
};

class Titles : public InTemporaryDirectory, public testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, TheTitleNamesTheCodesByTheirFamilies) {
    {
        const std::unique_ptr<TestCode> a = GetParam().codeA(), b = GetParam().codeB();
        const std::unique_ptr<HitMatrix> matrix(computeHits(*a, *b));
        matrix->print("./test.m");
    }
    EXPECT_EQ(lineStarting(fileText("test.m"), "title("),
              std::string(GetParam().title) + "','FontWeight','bold','FontSize',11);");
}

// The constructor takes the period before the rows. The titles depend on family, sizes and
// parameter, so one hop value is enough for these codes.
std::unique_ptr<TestCode> hcc6a1() {
    return std::make_unique<TestCode>(6, 6, std::vector<int>{0}, hCC_FAMILY, 1);
}
std::unique_ptr<TestCode> hcc6a2() {
    return std::make_unique<TestCode>(6, 6, std::vector<int>{0}, hCC_FAMILY, 2);
}
std::unique_ptr<TestCode> hcc6a3() {
    return std::make_unique<TestCode>(6, 6, std::vector<int>{0}, hCC_FAMILY, 3);
}
// The name gives rows by period, 4 by 8, while the arguments are period 8 and then 4 rows. In
// pnf5x8 the name has the period first, so read the sizes from the arguments.
std::unique_ptr<TestCode> pn4x8() {
    return std::make_unique<TestCode>(8, 4, std::vector<int>{0}, pN_FAMILY);
}
// Differs from pn4x8 in its hop values alone, which do not count when the title chooses between
// Auto and Cross.
std::unique_ptr<TestCode> pn4x8other() {
    return std::make_unique<TestCode>(8, 4, std::vector<int>{1, 2}, pN_FAMILY);
}
std::unique_ptr<TestCode> pnf5x8() {
    return std::make_unique<TestCode>(5, 8, std::vector<int>{0}, pNF_FAMILY);
}
std::unique_ptr<TestCode> hccx8a1() {
    return std::make_unique<TestCode>(8, 4, std::vector<int>{0}, hCCX_FAMILY, 1);
}
std::unique_ptr<TestCode> hccx8a2() {
    return std::make_unique<TestCode>(8, 4, std::vector<int>{0}, hCCX_FAMILY, 2);
}
std::unique_ptr<TestCode> hccsx8a1() {
    return std::make_unique<TestCode>(8, 4, std::vector<int>{0}, hCCSX_FAMILY, 1);
}
std::unique_ptr<TestCode> hccsx8a3() {
    return std::make_unique<TestCode>(8, 4, std::vector<int>{0}, hCCSX_FAMILY, 3);
}
// Family 0 has no name of its own in the titles and is written as "unknown  Code", with two blanks
// that belong to the expected text.
std::unique_ptr<TestCode> unknown() {
    return std::make_unique<TestCode>(3, 2, std::vector<int>{0}, 0);
}

// Codes of one family and equal parameter get the Auto form. One family with different parameters
// gets the plural Cross form, listing the parameters in the order of the codes and not sorted: a =
// 3,1 for hccsx8a3 against hccsx8a1. Two families get a Cross form that describes each code, with
// commas where the Auto form joins the sizes by "and".
INSTANTIATE_TEST_SUITE_P(
    Forms, Titles,
    testing::Values(
        TitleCase{hcc6a2, hcc6a2,
                  "title('Auto-Hitmatrix of an Hyperbolic Congruence Code with np = nh = 6 and "
                  "parameter a = 2"},
        TitleCase{pn4x8, pn4x8other,  // different codes, one family index
                  "title('Auto-Hitmatrix of a Pseudo Random Code with nh = 4 and np = 8"},
        TitleCase{pnf5x8, pnf5x8,
                  "title('Auto-Hitmatrix of a Pseudo Random Full Code with nh = 8 and np = 5"},
        TitleCase{hccx8a1, hccx8a1,
                  "title('Auto-Hitmatrix of an Hyperbolic Congruence Extended Code with np = 8 "
                  "and parameter a = 1"},
        TitleCase{hccsx8a1, hccsx8a1,
                  "title('Auto-Hitmatrix of an Hyperbolic Congruence Shift Extended Code with "
                  "np = 8 and parameter a = 1"},
        TitleCase{unknown, unknown, "title('Auto-Hitmatrix of an unknown  Code"},
        TitleCase{hcc6a1, hcc6a3,
                  "title('Cross-Hitmatrix between two Hyperbolic Congruence Codes with np = nh "
                  "= 6 and with parameters a = 1,3"},
        TitleCase{hccx8a1, hccx8a2,
                  "title('Cross-Hitmatrix between two Hyperbolic Congruence Extended Codes with "
                  "np = 8, nh = 4 and with parameters a = 1,2"},
        TitleCase{hccsx8a3, hccsx8a1,
                  "title('Cross-Hitmatrix between two Hyperbolic Congruence Shift Extended Codes "
                  "with np = 8, nh = 4 and with parameters a = 3,1"},
        TitleCase{hcc6a1, pn4x8,
                  "title('Cross-Hitmatrix between an Hyperbolic Congruence Code with np = nh = "
                  "6, a = 1 and a Pseudo Random Code with nh = 4 and np = 8"},
        TitleCase{pnf5x8, hccx8a2,
                  "title('Cross-Hitmatrix between a Pseudo Random Full Code with nh = 8, np = 5 "
                  "and an Hyperbolic Congruence Extended Code with np = 8, nh = 4, a = 2"},
        TitleCase{hccsx8a3, unknown,
                  "title('Cross-Hitmatrix between an Hyperbolic Congruence Shift Extended Code "
                  "with np = 8, nh = 4, a = 3 and an unknown  Code"}));

TEST(HitMatrix, IndicesOutsideTheMatrixAreAnsweredAndChangeNothing) {
    std::unique_ptr<HitMatrix> matrix;
    matrix = std::make_unique<HitMatrix>(2, 3);
    EXPECT_TRUE(matrix->setByIndex(1, 2, 9));
    for (const auto& [row, column] :
         std::vector<std::pair<int, int>>{{-1, 0}, {2, 0}, {0, 3}, {0, -1}}) {
        EXPECT_EQ(matrix->getByIndex(row, column), -1);
        // A refused write must not end up in another cell. If the cells lie row after row, an
        // unchecked (0, 3) in a matrix of three columns would hit (1, 0), and the sum taken below
        // would no longer be 9.
        EXPECT_FALSE(matrix->setByIndex(row, column, 5));
    }
    int total = 0;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) total += matrix->getByIndex(row, column);
    }
    EXPECT_EQ(total, 9);
    matrix.reset();
}

TEST(HitMatrix, ACopyTakesTheCountsButNoCodes) {
    std::unique_ptr<HitMatrix> original, copy;
    {
        const TestCode code(3, 2, {0, 1, -1});
        original.reset(computeHits(code, code));
    }
    // Copying writes a single trace line without any HopCode line, which shows that no code is
    // copied along with the counts.
    EXPECT_EQ(traceOf([&] { copy = std::make_unique<HitMatrix>(*original); }),
              "HitMatrix(HitMatrix&)\n");
    EXPECT_EQ(copy->tellMaximum(), 2);
    EXPECT_EQ(copy->tellSubMaximum(), original->tellSubMaximum());
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(copy->getByIndex(row, column), original->getByIndex(row, column));
        }
    }
    original.reset();
    // Reading the copy after the original is released shows that its counts are its own. Cell (1,
    // 2) is the zero shift of a code with two rows and three columns, where its two pulses meet
    // themselves.
    EXPECT_EQ(copy->getByIndex(1, 2), 2);
    // No ~HopCode() lines stand between the two here, unlike for a matrix from computeHits,
    // because the copy holds no codes to release.
    EXPECT_EQ(traceOf([&] { copy.reset(); }), "~HitMatrix() started\n~HitMatrix() executed\n");
}

TEST(HitMatrix, TheCopiesOfTheCodesOutliveTheSources) {
    auto code = std::make_unique<TestCode>(2, 2, std::vector<int>{1, 0}, hCCX_FAMILY, 5);
    const std::unique_ptr<HitMatrix> matrix(computeHits(*code, *code));
    // The matrix has to name the codes from its own copies, family, sizes and parameter included.
    // Were it to keep pointers to its arguments, this release would leave them dangling before the
    // print.
    code.reset();
    const std::string report = traceOf([&] { matrix->print(); });
    EXPECT_EQ(linesOf(report)[2],
              "Hyperbolic Congruence Extended Code with nh = 2, np = 2, parameter a = 5 vs "
              "Hyperbolic Congruence Extended Code with nh = 2, np = 2, parameter a = 5");
}

// ---------------------------------------------------------------- statistics

void fill(HitStatistics& table, int cells) {
    // A table starts without HitStat objects, and the caller puts one into each slot it wants
    // reported. The slots lie row after row, so cells has to be rows times columns. A fresh
    // HitStat shows up as 0 in the reports.
    for (int k = 0; k < cells; ++k) table.stats[k] = std::make_unique<HitStat>();
}

TEST(HitStatistics, AnEmptyTableWritesOnlyItsTwoTraces) {
    // The table is destroyed at the end of the lambda, so its destructor line still falls within
    // the captured text. None of its slots is filled, so destruction has to cope with empty ones.
    EXPECT_EQ(traceOf([] { HitStatistics table(2, 1, 3, 4); }),
              "HitStatistics(2, 1, 3, 4)\n~HitStatistics()\n");
}

// Expected parameter lists after one call of setParameter on a table of 2 rows and 3 columns. X
// lists the parameters of the second code set, one per column, and Y those of the first set, one
// per row.
struct ParameterCase {
    int position;
    int which;
    const char* x;
    const char* y;
};

class SetParameter : public InTemporaryDirectory,
                     public testing::WithParamInterface<ParameterCase> {};

TEST_P(SetParameter, StoresTheValueInTheSelectedLists) {
    {
        HitStatistics table(2, hCC_FAMILY, 3, hCC_FAMILY);
        fill(table, 6);
        // Stores 7, which stands out from the 0 of the parameters that are not set, so a value at
        // a wrong position or in the wrong list is visible at once.
        table.setParameter(GetParam().position, 7, GetParam().which);
        table.print("./hstat.m");
    }
    const std::string script = fileText("hstat.m");
    EXPECT_EQ(lineStarting(script, "X = "), GetParam().x);
    EXPECT_EQ(lineStarting(script, "Y = "), GetParam().y);
}

// Position 2 goes with cODE_B because that list has three entries. The list of cODE_A has two, so
// the valid positions depend on the selector, and bOTH needs a position that fits both lists.
INSTANTIATE_TEST_SUITE_P(
    Selectors, SetParameter,
    testing::Values(ParameterCase{1, cODE_B, "X = [ 0, 7, 0 ];", "Y = [ 0, 0 ];"},
                    ParameterCase{1, bOTH, "X = [ 0, 7, 0 ];", "Y = [ 0, 7 ];"},
                    ParameterCase{0, cODE_A, "X = [ 0, 0, 0 ];", "Y = [ 7, 0 ];"},
                    ParameterCase{2, cODE_B, "X = [ 0, 0, 7 ];", "Y = [ 0, 0 ];"}));

struct RefusalCase {
    int rows;
    int columns;
    int position;
    int which;
    // An unknown selector ends the run with status 1 and a message on standard output. A position
    // out of range ends it with status 2 and the text of the violated condition on the error
    // stream.
    int status;
    const char* out;  // what standard output ends with
    const char* err;  // what the error stream contains
};

class SetParameterRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SetParameterRefusal, EndsTheRun) {
    const RefusalCase& refusal = GetParam();
    const ConsoleRun run = consoleRunOf([&] {
        HitStatistics table(refusal.rows, hCC_FAMILY, refusal.columns, hCC_FAMILY);
        table.setParameter(refusal.position, 7, refusal.which);
    });
    EXPECT_EQ(run.status, refusal.status);
    const std::string out = refusal.out;
    // Guards the subtraction in the next check: sizes are unsigned, so an output shorter than
    // expected would wrap around to a huge start position, and substr would throw instead of
    // reporting a mismatch.
    ASSERT_GE(run.out.size(), out.size());
    EXPECT_EQ(run.out.substr(run.out.size() - out.size()), out);
    EXPECT_NE(run.err.find(refusal.err), std::string::npos) << run.err;
    if (refusal.status == hopsim::violatedConditionStatus) {
        EXPECT_EQ(run.err, std::string("hopsim: hitmatrix: void HitStatistics::setParameter(const "
                                       "int &, const int &, const int & = bOTH): Assertion `") +
                               refusal.err + "' failed.\n");
    } else {
        EXPECT_EQ(run.err, "");
    }
}

// With bOTH, position 2 breaks the row limit in a table of 2 by 3 and the column limit in one of 3
// by 2, so both limits are seen to apply. In the cases of status 2 the output ends with the
// constructor line: the run stops before the table is destroyed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetParameterRefusal,
    testing::Values(
        RefusalCase{2, 3, 1, 3, 1, "error in HitStatistics::setParameter(3, 7)!\n", ""},
        RefusalCase{2, 3, 1, -1, 1, "error in HitStatistics::setParameter(-1, 7)!\n", ""},
        RefusalCase{2, 3, 2, bOTH, 2, "HitStatistics(2, 1, 3, 1)\n", "position<rows"},
        RefusalCase{3, 2, 2, bOTH, 2, "HitStatistics(3, 1, 2, 1)\n", "position<columns"},
        RefusalCase{2, 3, 3, cODE_B, 2, "HitStatistics(2, 1, 3, 1)\n", "position<columns"},
        RefusalCase{2, 3, -1, cODE_A, 2, "HitStatistics(2, 1, 3, 1)\n", "position>=0"},
        RefusalCase{2, 3, -1, cODE_B, 2, "HitStatistics(2, 1, 3, 1)\n", "position>=0"}));

// The copy constructor writes its trace line and then ends the run. No destructor line follows, so
// the original table is not destroyed in the usual way either.
TEST(HitStatistics, CopyingATableEndsTheRunWithStatusOne) {
    const ConsoleRun run = consoleRunOf([] {
        HitStatistics table(1, 1, 1, 1);
        HitStatistics copy(table);
    });
    EXPECT_EQ(run.status, hopsim::explainedRefusalStatus);
    EXPECT_EQ(run.out, "HitStatistics(1, 1, 1, 1)\nHitStatistics(HitStatistics&)\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(InTemporaryDirectory, TheReportsOfAOneByOneTable) {
    std::unique_ptr<HitStatistics> table;
    table = std::make_unique<HitStatistics>(1, hCC_FAMILY, 1, pN_FAMILY);
    table->stats[0] = std::make_unique<HitStat>();
    table->stats[0]->setMaximum(2);
    table->stats[0]->setSubMaximum(1);
    table->stats[0]->setMean(1.5);
    table->setParameter(0, 3, cODE_A);
    // The averages are handed to the table through setters. They equal the figures of the sole
    // cell here, as an average over one cell must.
    table->setMaxAverage(2.0);
    table->setSubMaxAverage(1.0);
    table->setMeanAverage(1.5);
    const std::string named = traceOf([&] { table->print(); });
    const std::string maxima = traceOf([&] { table->printMax(); });
    const std::string subMaxima = traceOf([&] { table->printSubMax(); });
    const std::string means = traceOf([&] { table->printMean(); });
    // With a path, the report goes to the file alone, and nothing appears in the captured output.
    EXPECT_EQ(traceOf([&] { table->print("./hstat.m"); }), "");
    table.reset();
    EXPECT_EQ(named,
              "Statistics computed between: \n"
              "1) Hyperbolic Congruence Codes with parameter a = 3\n"
              "2) Pseudo Random Codes\n\n");
    EXPECT_EQ(maxima, "\nHitStatistics::printMax()\n\n2 \n\nMaximums averaged to the value: 2\n\n");
    EXPECT_EQ(subMaxima,
              "\nHitStatistics::printSubMax()\n\n1 \n\nSubMaximums averaged to the value: 1\n\n");
    EXPECT_EQ(means,
              "\nHitStatistics::printMean()\n\n1.5 \n\nMeans averaged to the value: 1.5\n\n");
    EXPECT_EQ(fileText("hstat.m"),
              "%% This file has been automatically generated by a C++ simulator\n"
              "%% and contains the results of numerical statistics among code families\n"
              "\n\n"
              "X = [ 0 ];\n\n"
              "Y = [ 3 ];\n\n"
              "M = [ 2 \n      ];\n\n"
              "SM = [ 1 \n       ];\n\n"
              "AV = [ 1.5 \n       ];\n\n"
              "figure(1);\n"
              "xlabel('PNs parameters randomly generated');\n\n"
              "set(gca,'XTick',[ 1 ]);\n"
              "set(gca,'XTickLabel','0');\n"
              "ylabel('HCCs parameters');\n\n"
              "set(gca,'YTick',[ 1 ]);\n"
              "set(gca,'YTickLabel','3');\n"
              "hold on;\n"
              "bar3(M);\n"
              "grid on;\n\n"
              "box on;\n\n"
              "title('Statistics between code families','FontWeight','bold','FontSize',11);");
}

TEST_F(InTemporaryDirectory, SetsOfFamiliesWithoutTextAreLeftUnnamed) {
    std::unique_ptr<HitStatistics> table;
    table = std::make_unique<HitStatistics>(2, pNF_FAMILY, 3, hCCSX_FAMILY);
    fill(*table, 6);
    // The second set, of the family hCCSX_FAMILY, gets no numbered line in the text report and an
    // empty xlabel in the script, while the first set is named in both.
    const std::string named = traceOf([&] { table->print(); });
    table->print("./hstat.m");
    table->print("./hstat.m");  // a second report replaces the first
    table.reset();
    EXPECT_EQ(named, "Statistics computed between: \n1) Pseudo Random Full Codes\n");
    const std::string script = fileText("hstat.m");
    EXPECT_EQ(script.find("%% This file"), 0u);
    // The search starts behind the first character and so skips the header at position 0. A second
    // header would mean that the later report was appended to the earlier one.
    EXPECT_EQ(script.find("%% This file", 1), std::string::npos);
    EXPECT_EQ(lineStarting(script, "xlabel("), "xlabel('');");
    EXPECT_EQ(lineStarting(script, "ylabel("), "ylabel('PNFs parameters');");
    EXPECT_EQ(lineStarting(script, "set(gca,'XTickLabel'"), "set(gca,'XTickLabel','0|0|0');");
    EXPECT_NE(script.find("M = [ 0 0 0 \n      0 0 0 \n      ];\n"), std::string::npos);
}

TEST(HitStatistics, ExtendedSetsListTheirParameters) {
    const std::string named = traceOf([] {
        HitStatistics table(2, hCCX_FAMILY, 3, hCC_FAMILY);
        // The second set gets 1, 2, 3 and the first 5, 4, so an exchange of the sets or a sorted
        // list would show. No HitStat is filled in, because this form of print names the sets and
        // their parameters and no cells.
        for (int k = 0; k < 3; ++k) table.setParameter(k, k + 1, cODE_B);
        for (int k = 0; k < 2; ++k) table.setParameter(k, 5 - k, cODE_A);
        table.print();
    });
    EXPECT_NE(named.find("Statistics computed between: \n"
                         "1) Hyperbolic Congruence Extended Codes with parameter a = 5, 4\n"
                         "2) Hyperbolic Congruence Codes with parameter a = 1, 2, 3\n\n"),
              std::string::npos)
        << named;
}

}  // namespace

namespace {

// The figures of the reports are written as the stream writes them, for
// every class of value a figure can take (the counts of any int, the means
// of 0, whole, fractional, tiny, huge, negative zero, infinite and NaN).
TEST_F(InTemporaryDirectory, TheReportsWriteEveryFigureAsTheStreamDoes) {
    // Eight counts against sixteen means: the table has 2 rows of 8 columns, and the counts repeat
    // in the second row while each mean is used once.
    const std::vector<int> counts = {0, 7, -1, 123456789, INT_MAX, INT_MIN, 42, 1000000};
    const std::vector<double> means = {0.0,
                                       1.0,
                                       2.5,
                                       1.0 / 3,
                                       1e-05,
                                       123456.5,
                                       1234567.0,
                                       1e300,
                                       -0.0,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::quiet_NaN(),
                                       4.9e-324,
                                       999999.5,
                                       0.0001234565};
    const int columns = 8;
    const int rows = static_cast<int>(means.size()) / columns;
    std::string report;
    std::ostringstream expectedMaxima, expectedMeans;
    report = traceOf([&] {
        HitStatistics table(rows, hCC_FAMILY, columns, hCC_FAMILY);
        for (int k = 0; k < rows * columns; ++k) {
            auto stat = std::make_unique<HitStat>();
            stat->setMaximum(counts[k % counts.size()]);
            // Starts three places further on in the list. The eight counts all differ, so no cell
            // has the same maximum and submaximum, and a report that mixed them up would not
            // match.
            stat->setSubMaximum(counts[(k + 3) % counts.size()]);
            stat->setMean(means[k]);
            table.stats[k] = std::move(stat);
        }
        table.printMax();
        table.printMean();
        table.print("./hstat.m");
    });
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A stream with default settings gives the reference text, with six significant
            // digits: 1.0 / 3 becomes 0.333333 and 1234567.0 becomes 1.23457e+06. Each figure is
            // followed by a blank, the last one of a row included.
            expectedMaxima << counts[(r * columns + c) % counts.size()] << " ";
            expectedMeans << means[r * columns + c] << " ";
        }
        expectedMaxima << "\n";
        expectedMeans << "\n";
    }
    const std::string lines = fileText("./hstat.m");
    EXPECT_NE(report.find(expectedMaxima.str()), std::string::npos) << report;
    EXPECT_NE(report.find(expectedMeans.str()), std::string::npos) << report;
    std::string meanRows = expectedMeans.str();
    // In the script the first row stands directly behind "AV = [ ", and the next one is indented
    // by seven blanks to line up with it. The expected rows are therefore split at their first
    // line break and searched for in two parts.
    EXPECT_NE(lines.find("AV = [ " + meanRows.substr(0, meanRows.find('\n'))), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("       " + meanRows.substr(meanRows.find('\n') + 1)), std::string::npos)
        << lines;
}

}  // namespace

// ---------------------------------------------------------------- many rows

namespace {

// Codes whose vertical shifts are too many for a dense count, or for an int:
// the figures come from a count of every pulse pair, kept in 64 bits.
struct ManyRows {
    const char* name;
    int nhA;
    // One hop per column, so the length of the list is the period of the code. The same holds for
    // hopsB.
    std::vector<int> hopsA;
    int nhB;
    std::vector<int> hopsB;
    // The hit matrix: built and compared, refused (its rows leave the int
    // range), or left out (too large for a test).
    enum { built, refused, leftOut } matrix;
};

// Lets a failing test print the case by its name; found by argument-dependent lookup, it has to
// stay in the namespace of ManyRows.
std::ostream& operator<<(std::ostream& out, const ManyRows& c) { return out << c.name; }

class PulseWalkManyRows : public testing::TestWithParam<ManyRows> {};

// The cells of two codes as pulse pairs: (horizontal, vertical shift) -> hits.
std::map<std::pair<long long, long long>, int> pulsePairCells(const HopCode& a, const HopCode& b) {
    // The work and the memory grow with the number of pulse pairs and not with the rows, which is
    // what makes a reference possible for codes of billions of rows. A cell without hits has no
    // entry.
    std::map<std::pair<long long, long long>, int> cells;
    for (int c = 0; c < a.tellPeriod(); ++c) {
        const int hopA = a.tellHopValues()[c];
        if (hopA < 0 || hopA >= a.tellHops()) continue;
        for (int d = 0; d < b.tellPeriod(); ++d) {
            const int hopB = b.tellHopValues()[d];
            if (hopB < 0 || hopB >= b.tellHops()) continue;
            ++cells[{c - d, static_cast<long long>(hopA) - hopB}];
        }
    }
    return cells;
}

TEST_P(PulseWalkManyRows, GivesTheFiguresOfEveryPulsePair) {
    const ManyRows& c = GetParam();
    const auto a = std::make_unique<TestCode>(static_cast<int>(c.hopsA.size()), c.nhA, c.hopsA);
    const auto b = std::make_unique<TestCode>(static_cast<int>(c.hopsB.size()), c.nhB, c.hopsB);
    const auto cells = pulsePairCells(*a, *b);
    hopsim::hitkernel::HitFigures expected;
    // Only cells with hits are added here. The figures still equal those of the full matrix, since
    // cells of 0 enter neither the mean nor the submaximum.
    for (const auto& cell : cells) expected.add(cell.second);
    // Without this check, a case whose hops all miss the rows would compare zeros with zeros and
    // pass without testing anything.
    ASSERT_GT(expected.maximum, 0) << "a case with hits";

    const std::unique_ptr<HitStat> stat(computeStats(*a, *b));
    EXPECT_EQ(stat->tellMaximum(), expected.maximum);
    EXPECT_EQ(stat->tellSubMaximum(), expected.subMaximum);
    EXPECT_EQ(stat->tellMean(), expected.mean());
    // Ranges of shifts merge into the figures of all of them.
    const int npA = a->tellPeriod();
    const int npB = b->tellPeriod();
    // The two ranges meet between 0 and 1 and cover all shifts once: periods 6 and 4 give -3 to 0
    // and 1 to 5, which is 4 + 5 = 9 shifts.
    hopsim::hitkernel::HitFigures merged = hopsim::hitkernel::figuresOf(*a, *b, 1 - npB, 0);
    merged.merge(hopsim::hitkernel::figuresOf(*a, *b, 1, npA - 1));
    EXPECT_EQ(merged.maximum, expected.maximum);
    EXPECT_EQ(merged.subMaximum, expected.subMaximum);
    EXPECT_EQ(merged.mean(), expected.mean());

    if (c.matrix == ManyRows::leftOut) return;
    if (c.matrix == ManyRows::refused) {
        // Rows beyond the int range: the matrix is refused, never built short.
        const std::optional<hopsim::Failure> failure =
            failureOf([&] { const std::unique_ptr<HitMatrix> matrix(computeHits(*a, *b)); });
        // Stops the test if computeHits did not fail, because the optional is dereferenced in the
        // next lines.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), hopsim::Failure::Kind::beyondRange);
        EXPECT_NE(std::string(failure->what()).find("rows of the hit matrix"), std::string::npos)
            << failure->what();
        return;
    }
    const std::unique_ptr<HitMatrix> matrix(computeHits(*a, *b));
    EXPECT_EQ(matrix->tellMaximum(), expected.maximum);
    EXPECT_EQ(matrix->tellSubMaximum(), expected.subMaximum);
    long long total = 0;
    for (const auto& cell : cells) {
        // The vertical shift is a long long, so this sum is formed in 64 bits and narrowed
        // afterwards. The narrowing is sound because this point is reached for matrices whose rows
        // fit an int.
        const int row = static_cast<int>(cell.first.second + c.nhB - 1);
        const int column = static_cast<int>(cell.first.first + npB - 1);
        EXPECT_EQ(matrix->getByIndex(row, column), cell.second) << row << "," << column;
        total += cell.second;
    }
    // The cells with hits are compared one by one above; the cells without hits are not read,
    // since the matrix has over 33 million cells in the case that gets here.
    EXPECT_EQ(total, expected.total);
}

constexpr int intMax = 2147483647;
constexpr int p30 = 1 << 30;
constexpr int p22 = 1 << 22;

// Two codes of intMax rows have 4294967293 vertical shifts, beyond an int, so their matrix is
// refused. Two of 2^30 rows have 2^31 - 1, which just fits, so that matrix would be accepted and
// is left out for its size. The last case has 4194312 rows of 8 columns. The hops 0 and nh - 1
// reach the outermost vertical shifts.
INSTANTIATE_TEST_SUITE_P(Codes, PulseWalkManyRows,
                         testing::Values(
                             // Rows of both codes add up past the int range: every figure still
                             // exact (the matrix is refused).
                             ManyRows{"IntMaxHopsBoth",
                                      intMax,
                                      {0, intMax - 1, 7, intMax - 1, -1, 0},
                                      intMax,
                                      {intMax - 1, 0, 7, 7},
                                      ManyRows::refused},
                             ManyRows{"TwoToThe30Both",
                                      p30,
                                      {0, p30 - 1, 5, p30 - 1, 5},
                                      p30,
                                      {p30 - 1, 5, 5, 0},
                                      ManyRows::leftOut},
                             // One code beyond 2^29 rows, the other small.
                             ManyRows{"OneWideCode",
                                      3,
                                      {0, 2, 1, 2, 2},
                                      (1 << 29) + 3,
                                      {2, 1, 1 << 29, 2, -5},
                                      ManyRows::leftOut},
                             // Over 2^22 vertical shifts and few columns: the sparse count, with a
                             // matrix small enough to build and compare cell by cell.
                             ManyRows{"FewColumnsManyRows",
                                      p22 + 5,
                                      {0, p22 + 4, 3, 3, p22 + 4, 0},
                                      4,
                                      {3, 0, 3},
                                      ManyRows::built}),
                         [](const testing::TestParamInfo<ManyRows>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Periodic shifts wrap around at a period that both codes must share; for 4 and 10 columns no such
// wrap is defined. The message names the periods in the order of the arguments.
TEST(PeriodicHits, CodesOfTwoPeriodsAreRefused) {
    const HyperHopCode a(4, 1);
    const HyperHopCode b(10, 1);
    expectRefused([&] { hopsim::hitkernel::figuresOf<true>(a, b); },
                  "periodic hits need codes of one period, not 4 and 10");
}

}  // namespace
