/*
 * Pins down a float chip sequence with its frame length and stored figures, and the way hop codes
 * turn into such sequences. Helpers build a sequence from a vector and read it back, so tests
 * compare whole chip lists, frame length and figures with exact float equality. Expected figures
 * differ by path: construction, sum, scaling and correlation derive them from the chips, while
 * in-place addition and appending carry the old extremes forward. Correlation is also compared bit
 * for bit with a direct double loop on seeded random input. Printed output is captured as text or
 * read back from a temporary file.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hopcode.h"
#include "trace_capture.h"

namespace {

// Goes through the constructor that computes the figures from the chips. A frame length of 0 means
// the sequence has no frames.
THSequence sequenceOf(const std::vector<float>& values, int frameLength = 0) {
    return THSequence(static_cast<int>(values.size()), values.data(), frameLength);
}

// Copies the chips out, so results can be compared after the sequence changes. Vector equality
// treats -0 and 0 as equal and NaN as unequal to itself; bitsOf is the stricter comparison.
std::vector<float> chipsOf(const THSequence& s) {
    return std::vector<float>(s.tellChips(), s.tellChips() + s.tellLength());
}

// Chips, frame length and the four stored figures at once.
void expectSequence(const THSequence& s, const std::vector<float>& chips, int frameLength,
                    float maximum, float submaximum, int count, float sum) {
    EXPECT_EQ(chipsOf(s), chips);
    EXPECT_EQ(s.tellFrameLength(), frameLength);
    EXPECT_EQ(s.tellMaximum(), maximum);
    EXPECT_EQ(s.tellSubmaximum(), submaximum);
    EXPECT_EQ(s.tellNonZeroCount(), count);
    EXPECT_EQ(s.tellNonZeroSum(), sum);
}

std::string printed(const THSequence& s) {
    return traceOf([&] { s.print(); });
}

// Plain aggregate, so the brace lists below rely on this field order: chips first, then the
// expected figures.
struct Figures {
    std::vector<float> values;
    float maximum;
    float submaximum;
    int count;
    float sum;
    float rmean;
};

class ValueFigures : public testing::TestWithParam<Figures> {};

TEST_P(ValueFigures, AreComputedFromTheNonZeroChips) {
    const Figures& f = GetParam();
    const THSequence s = sequenceOf(f.values);
    EXPECT_EQ(s.tellMaximum(), f.maximum);
    EXPECT_EQ(s.tellSubmaximum(), f.submaximum);
    EXPECT_EQ(s.tellNonZeroCount(), f.count);
    EXPECT_EQ(s.tellNonZeroSum(), f.sum);
    EXPECT_EQ(s.tellRmean(), f.rmean);
}

// Both extremes start from 0, so {-3, -1} has maximum 0 but still counts 2 chips with sum -4. A
// repeated maximum is not its own submaximum: {5, 5} gives 0 and {5, 3, 5} gives 3. The mean
// divides by the non-zero count, not the length.
INSTANTIATE_TEST_SUITE_P(
    ListedValueSets, ValueFigures,
    testing::Values(Figures{{0, 0}, 0, 0, 0, 0, 0}, Figures{{-1, 2, 2, 1}, 2, 1, 4, 4, 1},
                    Figures{{-3, -1}, 0, 0, 2, -4, -2}, Figures{{3, 5, 4}, 5, 4, 3, 12, 4},
                    Figures{{5, 3, 5}, 5, 3, 3, 13, 13.0f / 3}, Figures{{5, 5}, 5, 0, 2, 10, 5}));

TEST(THSequenceFigures, SixValueConstructorStoresThemUnchecked) {
    // Length and frame length come first, then maximum, submaximum, count and sum. The submaximum
    // above the maximum and the negative count are kept as given, and the mean follows from them
    // as 4 / -2 = -2.
    const THSequence s(3, 7, 9.5f, 12.0f, -2, 4.0f);
    EXPECT_EQ(chipsOf(s), std::vector<float>({0, 0, 0}));
    EXPECT_EQ(s.tellFrameLength(), 7);
    EXPECT_EQ(s.tellMaximum(), 9.5f);
    EXPECT_EQ(s.tellSubmaximum(), 12.0f);
    EXPECT_EQ(s.tellNonZeroCount(), -2);
    EXPECT_EQ(s.tellRmean(), -2.0f);
}

TEST(THSequenceFigures, SumIsAccumulatedInFloatInChipOrder) {
    // 1e8 + 1 + 1 rounds back to 1e8 at every float step; a wider sum would
    // keep the two ones.
    const THSequence s = sequenceOf({1e8f, 1, 1});
    EXPECT_EQ(s.tellNonZeroSum(), 1e8f);
}

TEST(THSequenceChips, OutsideIndicesReadZeroAndRefuseWrites) {
    THSequence s = sequenceOf({4, 5});
    // Valid indices here are 0 and 1, so -1 and 2 probe just past both ends.
    EXPECT_EQ(s.getChip(-1), 0.0f);
    EXPECT_EQ(s.getChip(2), 0.0f);
    EXPECT_FALSE(s.setChip(-1, 7));
    EXPECT_FALSE(s.setChip(2, 7));
    EXPECT_EQ(chipsOf(s), std::vector<float>({4, 5}));
    EXPECT_TRUE(s.setChip(1, 7));
    EXPECT_EQ(chipsOf(s), std::vector<float>({4, 7}));
    EXPECT_EQ(s.tellMaximum(), 5.0f);  // setChip leaves the figures
}

TEST(THSequenceCorrelation, ListedExampleAndItsReverse) {
    const THSequence a = sequenceOf({1, 2});
    const THSequence b = sequenceOf({1, 0, 1}, 3);
    // Chip k holds lag k - (la - 1), the sum of a[j] * b[j + lag], giving 2 + 3 - 1 = 4 chips. Lag
    // -1 is 2 * 1 = 2, lag 0 is 1 * 1 + 2 * 0 = 1, lag 1 is 1 * 0 + 2 * 1 = 2 and lag 2 is 1 * 1 =
    // 1. The frame length of b is not passed on.
    const THSequence ab = a * b;
    expectSequence(ab, {2, 1, 2, 1}, 0, 2, 1, 4, 6);
    EXPECT_EQ(ab.tellRmean(), 1.5f);
    EXPECT_EQ(chipsOf(b * a), std::vector<float>({1, 2, 1, 2}));
}

TEST(THSequenceCorrelation, OneChipEachGivesTheProduct) {
    EXPECT_EQ(chipsOf(sequenceOf({3}) * sequenceOf({-2.5f})), std::vector<float>({-7.5f}));
}

// The products are exact in extended precision and the sum is rounded to
// float after every term: 2^-24 * 2^-24 vanishes against 1 only when rounded.
TEST(THSequenceCorrelation, ProductsAreExtendedAndEverySumRoundsToFloat) {
    const float tiny = std::ldexp(1.0f, -13);
    const THSequence a = sequenceOf({1, tiny, tiny});
    const THSequence b = sequenceOf({1, tiny, tiny});
    // zero lag: 1 + 2^-26 + 2^-26 ; each addition to 1 rounds back to 1.
    EXPECT_EQ((a * b).getChip(2), 1.0f);
    // lag 2: 1 * 2^-13 alone.
    EXPECT_EQ((a * b).getChip(0), tiny);
}

// Around three chips in ten are non-zero. Adding a small scaled draw to a full-size one varies the
// low bits, so rounding shows up in sums. The generator is advanced by reference, so what a call
// returns depends on the calls before it.
std::vector<float> randomChips(std::mt19937& generator, int length) {
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::bernoulli_distribution pulse(0.3);
    std::vector<float> chips(static_cast<std::size_t>(length));
    for (float& c : chips)
        c = pulse(generator) ? value(generator) * 1.37e-3f + value(generator) : 0;
    return chips;
}

// Compares representations instead of values, so a zero of the other sign or a last-bit rounding
// difference is caught.
std::vector<std::uint32_t> bitsOf(const THSequence& s) {
    std::vector<std::uint32_t> bits;
    for (const float c : chipsOf(s)) bits.push_back(std::bit_cast<std::uint32_t>(c));
    return bits;
}

TEST(THSequenceCorrelation, PulseWalkIsBitIdenticalToTheFullDoubleLoop) {
    std::mt19937 generator(12345);
    // The lengths cover single chips, either operand being longer, and equal sizes. Changing this
    // list also changes what the later pairs draw from the generator.
    for (const auto& [la, lb] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{40, 200},
                                 std::pair{200, 40}, std::pair{64, 64}}) {
        const THSequence a = sequenceOf(randomChips(generator, la), 4);
        const THSequence b = sequenceOf(randomChips(generator, lb));
        const THSequence fast = a * b;
        const THSequence direct = directCorrelation(a, b);
        EXPECT_EQ(bitsOf(fast), bitsOf(direct)) << la << " x " << lb;
        EXPECT_EQ(fast.tellMaximum(), direct.tellMaximum());
        EXPECT_EQ(fast.tellSubmaximum(), direct.tellSubmaximum());
        EXPECT_EQ(fast.tellNonZeroCount(), direct.tellNonZeroCount());
        EXPECT_EQ(fast.tellNonZeroSum(), direct.tellNonZeroSum());
    }
}

// The fixture above only proves something if the order of the terms shows in
// the floats: summed from the highest j down, some chip comes out different.
TEST(THSequenceCorrelation, RandomFixtureIsSensitiveToTheOrderOfTerms) {
    std::mt19937 generator(12345);
    // These discarded draws repeat the 1 x 1 and 7 x 3 pairs of the previous test, so the
    // generator reaches the same state and yields the same 40 x 200 input. Seed, lengths and order
    // must stay in step with that test.
    randomChips(generator, 1);
    randomChips(generator, 1);
    randomChips(generator, 7);
    randomChips(generator, 3);
    const std::vector<float> a = randomChips(generator, 40);
    const std::vector<float> b = randomChips(generator, 200);
    const THSequence ascending = directCorrelation(sequenceOf(a), sequenceOf(b));
    int differing = 0;
    const int la = 40;
    const int lb = 200;
    for (int s = 1 - la; s <= lb - 1; ++s) {
        float sum = 0;
        // The bounds keep both j and j + s inside their arrays: at s = -39 only j = 39 remains, at
        // s = 199 only j = 0.
        for (int j = std::min(la - 1, lb - s - 1); j >= std::max(0, -s); --j) {
            sum = static_cast<float>(static_cast<long double>(sum) +
                                     static_cast<long double>(a[j]) * b[j + s]);
        }
        // Lag s sits at chip s + la - 1, so the lowest lag, -39, is chip 0.
        if (sum != ascending.getChip(s + la - 1)) ++differing;
    }
    EXPECT_GT(differing, 0);
}

TEST(THSequenceCorrelation, ZeroTimesInfinityStaysNotANumber) {
    const float infinity = std::numeric_limits<float>::infinity();
    const THSequence product = sequenceOf({0, 1}) * sequenceOf({infinity, 0});
    ASSERT_EQ(product.tellLength(), 3);
    EXPECT_EQ(product.getChip(0), infinity);
    // Lag 0 is 0 * infinity + 1 * 0, which is NaN. Walking only the non-zero chips of the left
    // operand would skip that first term and give 0.
    EXPECT_TRUE(std::isnan(product.getChip(1)));
    EXPECT_EQ(product.getChip(2), 0.0f);
}

TEST(THSequenceSum, FrameLengthSurvivesOnlyWhenBothMatch) {
    const THSequence a = sequenceOf({1, 0, 2, 0, 0, 1}, 3);
    const THSequence same = sequenceOf({0, 1, 1, 0, 0, 0}, 3);
    const THSequence other = sequenceOf({0, 1, 1, 0, 0, 0}, 2);
    // The figures are taken afresh from the summed chips: 1 + 2 = 3 becomes the new maximum.
    expectSequence(a + same, {1, 1, 3, 0, 0, 1}, 3, 3, 1, 4, 6);
    EXPECT_EQ((a + other).tellFrameLength(), 0);
}

TEST(THSequenceSum, InPlaceKeepsExtremesAndAddsCountAndSum) {
    THSequence a = sequenceOf({1, 0, 2}, 3);
    a += sequenceOf({4, 1, 0}, 3);
    // Unlike operator+, the maximum stays 2 although a chip is now 5. The count is 2 + 2 = 4 even
    // though only three chips are non-zero, and the sum is 3 + 5 = 8.
    expectSequence(a, {5, 1, 2}, 3, 2, 1, 4, 8);
}

TEST(THSequenceSum, InPlaceWithOtherFrameLengthResetsTheCount) {
    THSequence a = sequenceOf({1, 0, 2}, 3);
    a += sequenceOf({4, 1, 0}, 2);
    // On a mismatch the chips are still added, but the count drops to 0 and the sum keeps its old
    // value of 3.
    expectSequence(a, {5, 1, 2}, 0, 2, 1, 0, 3);
    // A zero count gives mean 0 instead of dividing 3 by 0.
    EXPECT_EQ(a.tellRmean(), 0.0f);
    a += sequenceOf({1, 1, 1});  // a count of 0 stays 0 and keeps its sum
    EXPECT_EQ(a.tellNonZeroCount(), 0);
    EXPECT_EQ(a.tellNonZeroSum(), 3.0f);
}

TEST(THSequenceSum, ShorterRightOperandReadsAsZeroPastItsEnd) {
    THSequence a = sequenceOf({1, 2, 3, 4}, 2);
    const THSequence shorter = sequenceOf({10, 20}, 2);
    const THSequence sum = a + shorter;
    EXPECT_EQ(chipsOf(sum), std::vector<float>({11, 22, 3, 4}));
    // Equal frame lengths are not enough: the differing chip counts, 4 and 2, also clear the frame
    // length.
    EXPECT_EQ(sum.tellFrameLength(), 0);
    a += shorter;
    EXPECT_EQ(chipsOf(a), std::vector<float>({11, 22, 3, 4}));
    EXPECT_EQ(a.tellFrameLength(), 0);
    EXPECT_EQ(a.tellNonZeroCount(), 0);
    // A longer right operand: only the left operand's chips are walked.
    EXPECT_EQ(chipsOf(shorter + a), std::vector<float>({21, 42}));
}

TEST(THSequenceScaling, NegativeFactorTakesTheMaximumFromNewlyPositiveChips) {
    // The old maximum 2 becomes -3, so scaling the stored extremes would be wrong; -3 * -1.5 = 4.5
    // takes over. The zero chip stays uncounted.
    expectSequence(sequenceOf({2, -1, 0, -3}, 2) * -1.5f, {-3, 1.5f, 0, 4.5f}, 2, 4.5f, 1.5f, 3, 3);
}

TEST(THSequenceConcatenation, FrameLengthsAndFigures) {
    THSequence a = sequenceOf({0, 1, 0}, 3);
    a << sequenceOf({2, 0, 5}, 3);
    // The extremes are kept from before the append.
    expectSequence(a, {0, 1, 0, 2, 0, 5}, 3, 1, 0, 3, 8);
    a << sequenceOf({7});
    EXPECT_EQ(a.tellFrameLength(), 0);
    EXPECT_EQ(a.tellLength(), 7);
}

TEST(THSequenceConcatenation, ChainsFromLeftAndSelfAppendDoubles) {
    THSequence a = sequenceOf({1, 2});
    // Each append must return the left operand itself, or the second one would land in a temporary
    // and be lost.
    a << sequenceOf({3}) << sequenceOf({4});
    EXPECT_EQ(chipsOf(a), std::vector<float>({1, 2, 3, 4}));
    // The source grows while it is being read, so the append has to work from the original four
    // chips. Count and sum double to 8 and 20.
    a << a;
    EXPECT_EQ(chipsOf(a), std::vector<float>({1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(a.tellNonZeroCount(), 8);
    EXPECT_EQ(a.tellNonZeroSum(), 20.0f);
}

TEST(THSequenceFlip, ReversesChipsKeepsFiguresAndWritesItsTrace) {
    THSequence s = sequenceOf({1, 2, 3}, 3);
    // The trace text is the same whatever the length, as the single-chip case below shows.
    EXPECT_EQ(traceOf([&] { s.flip(); }), "THSequence::flip() \n\n");
    EXPECT_EQ(chipsOf(s), std::vector<float>({3, 2, 1}));
    EXPECT_EQ(s.tellFrameLength(), 3);
    EXPECT_EQ(s.tellMaximum(), 3.0f);
    EXPECT_EQ(s.tellSubmaximum(), 2.0f);

    THSequence one = sequenceOf({9});
    EXPECT_EQ(traceOf([&] { one.flip(); }), "THSequence::flip() \n\n");
    EXPECT_EQ(chipsOf(one), std::vector<float>({9}));
}

TEST(THSequenceAssignment, ResizesTheTargetAndCopiesEveryFigure) {
    THSequence target = sequenceOf({8});
    const THSequence source = sequenceOf({1, 0, 3, 2, 0}, 5);
    // The target holds one chip and must get room for five.
    target = source;
    expectSequence(target, {1, 0, 3, 2, 0}, 5, 3, 2, 3, 6);
    // Self-assignment must not release the chips before they are copied.
    target = target;
    EXPECT_EQ(chipsOf(target), chipsOf(source));
    // The copy owns its chips.
    target.setChip(0, 42);
    EXPECT_EQ(source.getChip(0), 1.0f);
}

TEST(THSequenceCopy, OwnsItsChips) {
    THSequence original = sequenceOf({1, 2}, 2);
    const THSequence copy(original);
    // Changing the original after the copy would show through if both shared storage.
    original.setChip(0, 5);
    EXPECT_EQ(chipsOf(copy), std::vector<float>({1, 2}));
    EXPECT_EQ(copy.tellFrameLength(), 2);
}

TEST(THSequenceDump, ConsoleFormsWithAndWithoutFrames) {
    // A bar separates frames but does not follow the last one, and without a frame length there
    // are none.
    EXPECT_EQ(printed(sequenceOf({0, 1, 0, 1, 0, 0}, 3)),
              "THSequence::print() \n\n[ 0 1 0 | 1 0 0 ]\n\n");
    EXPECT_EQ(printed(sequenceOf({0, 1, 0, 1, 0, 0})),
              "THSequence::print() \n\n[ 0 1 0 1 0 0 ]\n\n");
    EXPECT_EQ(printed(sequenceOf({2.5f})), "THSequence::print() \n\n[ 2.5 ]\n\n");
    // Numbers take the default stream form of six significant digits, with an exponent for small
    // values.
    EXPECT_EQ(printed(sequenceOf({1.0f / 3, 1.5e-5f, -2})),
              "THSequence::print() \n\n[ 0.333333 1.5e-05 -2 ]\n\n");
}

TEST(THSequenceDump, FileHoldsChipsWithoutFramesOrHeader) {
    const std::string name = testing::TempDir() + "thsequence_dump.m";
    sequenceOf({0, 1, 0, 1.5f, 0, 0}, 3).print(name.c_str());
    std::ifstream in(name);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "[ 0 1 0 1.5 0 0 ];\n\n");
    // The expectation above does not end the test on failure, so the file is removed either way.
    std::remove(name.c_str());
}

TEST(GiveTHSequence, OnePulsePerFrameAtTheHop) {
    HopCode code(3, 2);
    code.setByIndex(1, 0);
    code.setByIndex(0, 1);
    code.setByIndex(1, 2);
    // The caller owns the returned sequence. A hop at slot r of column c becomes chip c * 2 + r,
    // so the three hops land on chips 1, 2 and 5.
    const std::unique_ptr<THSequence> s(code.giveTHSequence());
    expectSequence(*s, {0, 1, 1, 0, 0, 1}, 2, 1, 0, 3, 3);
    EXPECT_EQ(printed(*s), "THSequence::print() \n\n[ 0 1 | 1 0 | 0 1 ]\n\n");
}

TEST(GiveTHSequence, ColumnsWithoutHopAreEmptyFramesAndUncounted) {
    HopCode partly(3, 2);
    partly.setByIndex(1, 0);
    partly.setByIndex(1, 2);
    const std::unique_ptr<THSequence> s(partly.giveTHSequence());
    // Column 1 has no hop but still takes up its two chips, which keeps later frames in place.
    expectSequence(*s, {0, 1, 0, 0, 0, 1}, 2, 1, 0, 2, 2);

    // Parameter 0 leaves every column without a hop.
    const HyperHopCode empty(4, 0);
    const std::unique_ptr<THSequence> none(empty.giveTHSequence());
    expectSequence(*none, std::vector<float>(16, 0.0f), 4, 0, 0, 0, 0);
    EXPECT_EQ(none->tellRmean(), 0.0f);
}

TEST(GiveTHSequence, HopsBelowMinusOneNeverReachTheNeighbouringFrame) {
    // A negative parameter gives hop values below -1 in some columns.
    const HyperExtHopCode code(1, 4, -1);
    const std::unique_ptr<THSequence> s(code.giveTHSequence());
    ASSERT_EQ(s->tellLength(), 16);
    int placed = 0;
    for (int column = 0; column < 4; ++column) {
        int inFrame = 0;
        for (int slot = 0; slot < 4; ++slot) {
            // A negative hop used as an offset would spill backwards: column 2 with hop -2 would
            // hit 2 * 4 - 2 = 6, inside frame 1. Comparing every slot with the code matrix catches
            // that.
            const bool pulse = s->getChip(column * 4 + slot) != 0.0f;
            inFrame += pulse;
            EXPECT_EQ(pulse, code.getByIndex(slot, column)) << column << "," << slot;
        }
        EXPECT_LE(inFrame, 1);
        placed += inFrame;
    }
    EXPECT_EQ(s->tellNonZeroCount(), placed);
    // At least one column must lack a hop, otherwise the case under test never occurred.
    EXPECT_LT(placed, 4);
}

}  // namespace
