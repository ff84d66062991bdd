// The code families: hop values, traces, grids and refusals.
#include "hopcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failure_of.h"
#include "trace_capture.h"

namespace {

using hopsim::scaledDraw;

// The refusal tests compare this text with the function a Failure reports, character for
// character, including the space before each ampersand.
const char* const hyperFunction = "HyperHopCode::HyperHopCode(const int &, const int &)";

// Copies tellPeriod() values from the code's own array, so the result stays valid after the code
// is gone. The two pointers select the vector's range constructor, not a list of two elements.
std::vector<int> hopsOf(const HopCode& code) {
    return {code.tellHopValues(), code.tellHopValues() + code.tellPeriod()};
}

struct HyperCase {
    int period;
    int parameter;
    std::vector<int> hops;
};

class HyperHops : public testing::TestWithParam<HyperCase> {};

// Column x, counted from 1, holds parameter / x modulo period + 1, less 1. For period 4 and
// parameter 2 at x = 3, the inverse of 3 modulo 5 is 2, 2 * 2 = 4, and the hop is 3.
TEST_P(HyperHops, AreTheInversesScaledByTheParameter) {
    const HyperCase& c = GetParam();
    HyperHopCode code(c.period, c.parameter);
    EXPECT_EQ(hopsOf(code), c.hops);
    EXPECT_EQ(code.tellFamily(), hCC_FAMILY);
    EXPECT_EQ(code.tellFamilyIndex(), c.parameter);
    EXPECT_EQ(code.tellHops(), c.period);
}

// With parameter 0 each quotient is 0, so each column holds -1, which marks a column without a
// hop. The parameter may be as large as the period, as in the case {4, 4}.
INSTANTIATE_TEST_SUITE_P(
    HyperHopCode, HyperHops,
    testing::Values(HyperCase{4, 1, {0, 2, 1, 3}}, HyperCase{4, 2, {1, 0, 3, 2}},
                    HyperCase{4, 4, {3, 1, 2, 0}}, HyperCase{10, 1, {0, 5, 3, 2, 8, 1, 7, 6, 4, 9}},
                    HyperCase{10, 3, {2, 6, 0, 8, 4, 5, 1, 9, 3, 7}}, HyperCase{1, 1, {0}},
                    HyperCase{1, 0, {-1}}, HyperCase{4, 0, {-1, -1, -1, -1}}));

TEST(HyperHopCode, EveryRowOnceForEveryParameterOfALargerPeriod) {
    const int p = 490;  // 491 is a prime of the form 3m + 2
    // Steps through the parameters 1, 98, 195, 292, 389 and 486 instead of trying all 490.
    for (int a = 1; a <= p; a += 97) {
        HyperHopCode code(p, a);
        std::vector<int> seen(p, 0);
        for (int x = 1; x <= p; ++x) {
            const int hop = code.tellHopValues()[x - 1];
            ASSERT_GE(hop, 0);
            ++seen[hop];
            // x * (hop + 1) == a (mod p + 1): column x holds a / x.
            EXPECT_EQ(static_cast<long long>(x) * (hop + 1) % (p + 1), a);
        }
        // As p hops are spread over p rows, finding p rows with a count of exactly 1 means that
        // the code is a permutation of the rows.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), p);
    }
}

TEST(HyperHopCode, TracesAndPrintsItsGrid) {
    const std::string out = traceOf([] {
        HyperHopCode code(4, 1);
        code.print();
    });
    // The grid is printed with the highest row on top. The hops are 0, 2, 1, 3, so the first
    // printed line is row 3 with its mark in the last column, and the last line is row 0 with its
    // mark in the first.
    EXPECT_EQ(out,
              "HopCode(4, 4)\nHyperHopCode(4, 1)\n"
              "\nHyperbolic Congruence Code with np = nh = 4 and parameter a = 1.\n\n"
              "0 0 0 1 \n0 1 0 0 \n0 0 1 0 \n1 0 0 0 \n\n~HopCode()\n");
}

// The refusal explains itself on the console, after the traces, and the run
// ends with status 1 and nothing on the error stream.
TEST(HyperHopCode, RefusesPeriodsWithoutAFullCode) {
    // Each value fails for its own reason: 6 + 1 = 7 is prime but of the form 3m + 1, 7 + 1 = 8 is
    // not prime, and 0 + 1 = 1 is not a prime either.
    for (int p : {6, 7, 0}) {
        std::optional<hopsim::Failure> failure;
        // The inner call catches the failure and the outer one collects what was printed
        // meanwhile, so both can be checked. Parameter 0 is within the allowed range, which leaves
        // the period as the one thing to refuse.
        const std::string out = traceOf([&] { failure = failureOf([&] { HyperHopCode(p, 0); }); });
        ASSERT_TRUE(failure) << "p = " << p;
        EXPECT_EQ(failure->kind(), hopsim::Failure::Kind::explainedRefusal);
        EXPECT_EQ(failure->function(), hyperFunction);
        EXPECT_NE(std::string(failure->what()).find("no full hyperbolic congruence code"),
                  std::string::npos);
        const std::string n = std::to_string(p);
        EXPECT_EQ(out, "HopCode(" + n + ", " + n + ")\nHyperHopCode(" + n +
                           ", 0)\n\nThe value introduced for the period and number of hops "
                           "does not guarantee a full code!\nYou need a prime of the form 3m+2 "
                           "decremented by 1.\n\n")
            << "no destructor trace while the failure unwinds";
    }
}

TEST(HyperHopCode, RefusesParametersOutsideThePeriod) {
    // The nearest values outside the allowed range 0 to 4 on either side.
    for (int a : {5, -1}) {
        traceOf([&] {
            expectViolated([&] { HyperHopCode(4, a); },
                           "(parameter>=0)&&(parameter<=period_and_hops)", "hopcode",
                           hyperFunction);
        });
        // The reduced program's rule takes the index as it is.
        traceOf([&] {
            const HyperHopCode any(4, a, hopsim::HyperbolicIndex::any);
            EXPECT_EQ(any.tellFamilyIndex(), a);
        });
    }
}

TEST(HopCode, UntracedCodesWriteNothingEvenWhenRefused) {
    const std::string out = traceOf([] {
        const HyperHopCode code(4, 1, hopsim::HyperbolicIndex::checked, hopsim::Trace::off);
        // The cast is needed because the copy constructor takes a non-const reference. The copy
        // names no trace setting of its own, and the expected output shows that a copy of a silent
        // code is silent too.
        const HopCode copy(const_cast<HyperHopCode&>(code));
        // The temporary on the right is built with tracing on; it is the source of the three lines
        // expected below.
        EXPECT_EQ(hopsOf(copy), hopsOf(HyperHopCode(4, 1)));
        // Period 6 is refused as above, since 7 has the form 3m + 1, but with tracing off even the
        // printed explanation must be missing.
        EXPECT_THROW(HyperExtHopCode(1, 6, 1, hopsim::Trace::off), hopsim::Failure);
        EXPECT_THROW(HyperSExtHopCode(2, 6, 1, hopsim::Trace::off), hopsim::Failure);
        const HopCode values({0, -1, 1}, 2, 0, 0, hopsim::Trace::off);
    });
    const std::string traced = "HopCode(4, 4)\nHyperHopCode(4, 1)\n~HopCode()\n";
    EXPECT_EQ(out, traced) << "only the traced code compared with writes its lines";
}

TEST(HopCode, BaseCodeIsEmptyAndPrintsNoFamily) {
    const std::string out = traceOf([] {
        HopCode code(3, 2);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) EXPECT_FALSE(code.getByIndex(row, column));
        }
        code.print();
    });
    EXPECT_EQ(out, "HopCode(3, 2)\n\nNot implemented yet!\n\n0 0 0 \n0 0 0 \n\n~HopCode()\n");
}

TEST(HopCode, SetByIndexWritesAColumnOnce) {
    HopCode code(4, 4);
    // The first write fixes column 1 at row 2. A second write to that column must report false and
    // leave the earlier hop in place, which the two reads below confirm.
    EXPECT_TRUE(code.setByIndex(2, 1));
    EXPECT_FALSE(code.setByIndex(3, 1));
    EXPECT_TRUE(code.getByIndex(2, 1));
    EXPECT_FALSE(code.getByIndex(3, 1));
}

TEST(HopCode, IndicesOutsideTheCodeAreViolatedConditions) {
    // Four columns and three rows, so row 3 and column 4 are the first indices past the end.
    // Distinct sizes also reveal a check that mixes up rows and columns.
    HopCode code(4, 3);
    const char* const get = "bool HopCode::getByIndex(int, int) const";
    expectViolated([&] { code.getByIndex(3, 0); }, "row >= 0 && row < nh", "hopcode", get);
    expectViolated([&] { code.getByIndex(0, -1); }, "column >= 0 && column < np", "hopcode", get);
    expectViolated([&] { code.setByIndex(0, 4); }, "column >= 0 && column < np", "hopcode",
                   "bool HopCode::setByIndex(int, int)");
}

TEST(HopCode, CopyOutlivesItsSourceAndAssignmentOwnsItsHops) {
    auto source = std::make_unique<HyperHopCode>(4, 2);
    const std::string out = traceOf([&] { HopCode copy(*source); });
    EXPECT_EQ(out, "HopCode(HopCode&) started\n~HopCode()\n");
    HopCode copy(*source);
    // Starts as a single cell, so the assignment has to take over the size as well as the hop
    // values of the source.
    HopCode assigned(1, 1);
    EXPECT_EQ(traceOf([&] { assigned = *source; }), "") << "assignment writes no trace";
    // Destroys the source before the values are read, so a copy that shared its hop array would
    // now be reading released memory.
    source.reset();
    EXPECT_EQ(hopsOf(copy), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(hopsOf(assigned), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(assigned.tellFamily(), hCC_FAMILY);
    EXPECT_EQ(assigned.tellFamilyIndex(), 2);
}

// A generator the test owns: hands out the values of a list, then fails the
// test.
struct Scripted {
    std::vector<int> values;
    std::size_t next = 0;

    // The returned function keeps a pointer to this object and advances its next. The object must
    // therefore outlive the generator and stay where it is, and next tells afterwards how many
    // draws were taken.
    hopsim::HopGenerator generator() {
        return [this] {
            if (next >= values.size()) {
                // Marks the test as failed without throwing, then returns 0 so that the code under
                // construction can still finish.
                ADD_FAILURE() << "more draws than scripted";
                return 0;
            }
            return values[next++];
        };
    }
};

TEST(ScriptedDraws, ScaledDrawIsExactAtTheEnds) {
    Scripted draws{{INT_MAX, 0, INT_MAX, 1 << 30}};
    const hopsim::HopGenerator draw = draws.generator();
    EXPECT_EQ(scaledDraw(5, draw), 4);
    EXPECT_EQ(scaledDraw(5, draw), 0);
    EXPECT_EQ(scaledDraw(1000000007, draw), 1000000006);  // needs the exact 62-bit product
    EXPECT_EQ(scaledDraw(7, draw), 3);
}

TEST(ScriptedDraws, FullCodeWalksToTheFreeSlotAtTheDrawnPosition) {
    // Draws e = 2 of 5, 2 of 4 and 0 of 3: the second lands on the taken slot 2
    // and takes slot 3, the free slot with two free slots below it.
    Scripted draws{{858993460, 1 << 30, 0}};
    // Held by pointer so that the code outlives the traced call; otherwise its destructor line
    // would appear in the collected output.
    std::unique_ptr<PNFullHopCode> made;
    const std::string out =
        traceOf([&] { made = std::make_unique<PNFullHopCode>(3, 5, draws.generator()); });
    const PNFullHopCode& code = *made;
    EXPECT_EQ(out, "HopCode(3, 5)\nPNFullHopCode(3, 5)\n");
    // 858993460 * 5 / 2^31 is just above 2, so slot 2 is taken first. The free slots are then 0,
    // 1, 3, 4, and position 2 among them is slot 3. Of 0, 1, 4 the last draw picks position 0,
    // which is slot 0.
    EXPECT_EQ(hopsOf(code), (std::vector<int>{2, 3, 0}));
    EXPECT_EQ(code.tellFamily(), pNF_FAMILY);
    EXPECT_EQ(code.tellFamilyIndex(), 0);
    // The hop values alone, drawn alike and written on no trace.
    Scripted again{{858993460, 1 << 30, 0}};
    std::vector<int> hops;
    EXPECT_EQ(traceOf([&] { hops = hopsim::pseudoRandomFullHops(3, 5, again.generator()); }), "");
    EXPECT_EQ(hops, (std::vector<int>{2, 3, 0}));
}

TEST(ScriptedDraws, PseudoRandomCodeTakesOneDrawPerColumn) {
    Scripted draws{{INT_MAX, 0, 1 << 30}};
    PNHopCode code(3, 8, draws.generator());
    // Each column is scaled on its own from 8 slots: the largest draw gives 7, zero gives 0, and
    // 2^30 * 8 / 2^31 gives 4. Unlike in the full code, slots already used are not skipped.
    EXPECT_EQ(hopsOf(code), (std::vector<int>{7, 0, 4}));
    EXPECT_EQ(draws.next, 3u);
    Scripted again{{INT_MAX, 0, 1 << 30}};
    EXPECT_EQ(hopsim::pseudoRandomHops(3, 8, again.generator()), (std::vector<int>{7, 0, 4}));
}

// Two threads drawing from generators of their own get the codes each would
// get alone.
TEST(ScriptedDraws, GeneratorsOfTwoThreadsDoNotMix) {
    constexpr int period = 20000;
    // A linear congruential generator of its own state, in 31 bits.
    auto counter = [](unsigned start) {
        // The state is captured by value, so each call of counter starts a fresh, repeatable
        // sequence. The unsigned product wraps around by definition, and the mask keeps the result
        // between 0 and INT_MAX before it becomes an int.
        return [value = start]() mutable {
            value = (value * 1103515245U + 12345U) & 0x7fffffffU;
            return static_cast<int>(value);
        };
    };
    const std::vector<int> aloneA = hopsim::pseudoRandomHops(period, 97, counter(1));
    const std::vector<int> aloneB = hopsim::pseudoRandomFullHops(period, period, counter(2));
    std::vector<int> a;
    std::vector<int> b;
    // Each thread writes a vector of its own and draws from its own generator. The join has to
    // come before b is read, as it is what makes the other thread's result visible here.
    std::thread other([&] { b = hopsim::pseudoRandomFullHops(period, period, counter(2)); });
    a = hopsim::pseudoRandomHops(period, 97, counter(1));
    other.join();
    EXPECT_EQ(a, aloneA);
    EXPECT_EQ(b, aloneB);
}

TEST(PseudoRandomCodes, FullCodeOfEqualSizeUsesEveryRowOnce) {
    PNFullHopCode code(50, 50);
    PNHopCode single(20, 1);
    // With as many rows as columns a full code must be a permutation, so its sorted hops are 0 to
    // 49 whatever the draws were. With a single row, the other code can hold nothing but 0.
    std::vector<int> hops = hopsOf(code);
    std::sort(hops.begin(), hops.end());
    for (int row = 0; row < 50; ++row) EXPECT_EQ(hops[row], row);
    for (int hop : hopsOf(single)) EXPECT_EQ(hop, 0);
}

TEST(PseudoRandomCodes, RefusalsComeAfterTheTraces) {
    const std::string out = traceOf([] {
        // Five columns cannot get five different rows out of four. The constructor reports this as
        // a violated condition, after both trace lines are written.
        expectViolated([] { PNFullHopCode(5, 4); }, "hops>=period", "hopcode",
                       "PNFullHopCode::PNFullHopCode(const int &, const int &)");
    });
    EXPECT_EQ(out, "HopCode(5, 4)\nPNFullHopCode(5, 4)\n");
    traceOf([] {
        const char* const reason = "period and a number of hops of at least 1";
        expectRefused([] { PNHopCode(0, 4); }, reason);
        expectRefused([] { PNHopCode(4, -1); }, reason);
        expectRefused([] { PNFullHopCode(-3, 2); }, reason);
        // The free function meets the same shortage of slots as the constructor above, but answers
        // with a refusal and its reason rather than a violated condition.
        expectRefused([] { hopsim::pseudoRandomFullHops(5, 4, hopsim::libraryRand); },
                      "at least as many hops as columns");
    });
}

// One construction with the hops it must give: shift chooses HyperSExtHopCode over
// HyperExtHopCode, and hops lists multiplicity blocks of period columns each.
struct ExtendedCase {
    int multiplicity;
    int period;
    int parameter;
    bool shift;
    std::vector<int> hops;
};

class ExtendedBlocks : public testing::TestWithParam<ExtendedCase> {};

TEST_P(ExtendedBlocks, FollowTheirConstruction) {
    const ExtendedCase& c = GetParam();
    std::unique_ptr<HopCode> code;
    const std::string out = traceOf([&] {
        if (c.shift) {
            code = std::make_unique<HyperSExtHopCode>(c.multiplicity, c.period, c.parameter);
        } else {
            code = std::make_unique<HyperExtHopCode>(c.multiplicity, c.period, c.parameter);
        }
    });
    const std::string name = c.shift ? "HyperSExtHopCode(" : "HyperExtHopCode(";
    // The base class is built first, with multiplicity * period columns and period rows, and its
    // line therefore precedes that of the derived class.
    EXPECT_EQ(out, "HopCode(" + std::to_string(c.multiplicity * c.period) + ", " +
                       std::to_string(c.period) + ")\n" + name + std::to_string(c.multiplicity) +
                       ", " + std::to_string(c.period) + ", " + std::to_string(c.parameter) +
                       ")\n");
    EXPECT_EQ(hopsOf(*code), c.hops);
    EXPECT_EQ(code->tellFamily(), c.shift ? hCCSX_FAMILY : hCCX_FAMILY);
    EXPECT_EQ(code->tellHops(), c.period);
}

// In the unshifted codes the parameter grows by period / multiplicity, rounded down, from block to
// block. Multiplicity 2 with period 4 uses the parameters 1 and 3, multiplicity 3 uses 1, 2 and 3,
// and multiplicity 5 has a step of 0 and repeats the first block.
INSTANTIATE_TEST_SUITE_P(
    ExtendedCodes, ExtendedBlocks,
    testing::Values(ExtendedCase{2, 4, 1, false, {0, 2, 1, 3, 2, 3, 0, 1}},
                    ExtendedCase{3, 4, 1, false, {0, 2, 1, 3, 1, 0, 3, 2, 2, 3, 0, 1}},
                    ExtendedCase{5, 4, 1, false, {0, 2, 1, 3, 0, 2, 1, 3, 0, 2,
                                                  1, 3, 0, 2, 1, 3, 0, 2, 1, 3}},
                    ExtendedCase{2, 4, 1, true, {0, 2, 1, 3, 3, 2, 0, 1}},
                    ExtendedCase{3, 4, 1, true, {0, 2, 1, 3, 3, 2, 0, 1, 2, 0, 1, 3}},
                    ExtendedCase{2, 4, 0, true, {-1, -1, -1, -1, 0, 0, 0, 0}}));

TEST(ExtendedCodes, RefusedBeforeAnyHopIsWritten) {
    const std::string out = traceOf([] {
        expectRefused([] { HyperExtHopCode(0, 4, 1); },
                      "the multiplicity of an extended code must be at least 1, not 0");
        // The product of -2 and -4 is a plausible 8 columns, so a check of the product alone would
        // let this pass; the multiplicity has to be examined by itself.
        expectRefused([] { HyperSExtHopCode(-2, -4, 1); },
                      "the multiplicity of an extended code must be at least 1, not -2");
        // 100000 * 100000 is 10^10, well beyond the largest int of about 2.1 * 10^9.
        expectRefused([] { HyperExtHopCode(100000, 100000, 1); },
                      "more columns than the int range");
    });
    EXPECT_EQ(out, "") << "refused before the base code is built";
    traceOf([] {
        // A period without a full code gets through the checks of the multiplicity and is refused
        // with a printed explanation, which the surrounding traceOf collects.
        const std::optional<hopsim::Failure> failure = failureOf([] { HyperSExtHopCode(2, 6, 1); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), hopsim::Failure::Kind::explainedRefusal);
    });
}

TEST(ExtHopCode, PresentsTheStoredCodeRotated) {
    const std::string out = traceOf([] {
        ExtHopCode code(2, 4, 4);
        const int stored[] = {0, 2, 1, 3};
        // Only the first four columns are written. The other four are derived on reading, as the
        // comparison below shows: column 4 + i shows stored column (i + 1) modulo 4, so column 4
        // reads stored[1] = 2 and column 7 reads stored[0] = 0.
        for (int column = 0; column < 4; ++column) code.setByIndex(stored[column], column);
        std::vector<int> read;
        for (int column = 0; column < 8; ++column) {
            for (int row = 0; row < 4; ++row) {
                // Collects each marked row, so a column with two marks or with none would change
                // the length of the list and not go unnoticed.
                if (code.getByIndex(row, column)) read.push_back(row);
            }
        }
        EXPECT_EQ(read, (std::vector<int>{0, 2, 1, 3, 2, 1, 3, 0}));
        code.print();
    });
    EXPECT_EQ(out,
              "HopCode(4, 4)\n\nError!\n\n"
              "0 0 0 1 0 0 1 0 \n0 1 0 0 1 0 0 0 \n0 0 1 0 0 1 0 0 \n1 0 0 0 0 0 0 1 \n\n"
              "~HopCode()\n");
}

struct HeaderCase {
    const char* name;
    // A plain function pointer, so the lambdas given in the cases must not capture anything.
    void (*printed)();
    const char* header;
};

class FamilyHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(FamilyHeaders, OpenTheGrid) {
    const std::string out = traceOf(GetParam().printed);
    // The line break before the header and the two after it make sure that the header fills a
    // whole line and is followed by a blank one.
    EXPECT_NE(out.find(std::string("\n") + GetParam().header + "\n\n"), std::string::npos) << out;
}

// The headers are compared character by character, so spacing such as that in "nh =8." belongs to
// the expected text. The extended codes report np = 8, the multiplicity 2 times the period 4.
INSTANTIATE_TEST_SUITE_P(
    HopCode, FamilyHeaders,
    testing::Values(HeaderCase{"PseudoRandomFull", [] { PNFullHopCode(5, 8).print(); },
                               "Pseudo Random Full Code with np = 5 and nh =8."},
                    HeaderCase{"PseudoRandom", [] { PNHopCode(2, 3).print(); },
                               "Pseudo Random Code with np = 2 and nh = 3."},
                    HeaderCase{"Extended", [] { HyperExtHopCode(2, 4, 1).print(); },
                               "Hyperbolic Congruence Extended Code with nh = 4 and np = 8."},
                    HeaderCase{
                        "ShiftExtended", [] { HyperSExtHopCode(2, 4, 1).print(); },
                        "Hyperbolic Congruence Shift Extended Code with nh = 4 and np = 8."}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(HopCode, FromHopValuesKeepsThemWithItsLabels) {
    // The number of columns comes from the length of the list, while the number of slots is passed
    // separately. The -1 in the middle is a valid value: a column without a hop.
    const HopCode code({2, -1, 0}, 3, hCCX_FAMILY, 7);
    EXPECT_EQ(hopsOf(code), (std::vector<int>{2, -1, 0}));
    EXPECT_EQ(code.tellPeriod(), 3);
    EXPECT_EQ(code.tellHops(), 3);
    EXPECT_EQ(code.tellFamily(), hCCX_FAMILY);
    EXPECT_EQ(code.tellFamilyIndex(), 7);
}

struct ValuesCase {
    std::vector<int> hops;
    int nh;
    int family;
    const char* reason;
};

class RefusedValues : public testing::TestWithParam<ValuesCase> {};

TEST_P(RefusedValues, NameWhatIsWrong) {
    const ValuesCase& c = GetParam();
    expectRefused([&] { HopCode code(c.hops, c.nh, c.family, 0); }, c.reason);
}

// With n slots the valid hops are -1 to n - 1, so 10 is the first value too large for 10 slots and
// -2 the first too small. Columns are counted from 0 in the messages, and the sizes are refused
// even when no hop value is wrong.
INSTANTIATE_TEST_SUITE_P(
    HopCode, RefusedValues,
    testing::Values(
        ValuesCase{{1, 2, 3, 10}, 10, 0, "the hop value 10 of column 3 lies outside -1 ... 9"},
        ValuesCase{{0, -2}, 3, 0, "the hop value -2 of column 1"},
        ValuesCase{{0}, 1, 99, "a code's family is one of 0 ... 5, not 99"},
        ValuesCase{{0}, 1, -1, "not -1"},
        ValuesCase{{}, 1, 0, "at least one column and one hop slot, not 0 columns"},
        ValuesCase{{-1}, 0, 0, "and 0 slots"}));

struct PrimeCase {
    long long n;
    bool prime;
};

class Primality : public testing::TestWithParam<PrimeCase> {};

TEST_P(Primality, IsDecidedExactly) {
    EXPECT_EQ(hopsim::isPrime(GetParam().n), GetParam().prime) << GetParam().n;
}

// 561 = 3 * 11 * 17 is a Carmichael number, which passes the plain Fermat test for each base
// coprime to it. The largest prime listed lies just below 2^63, where the product of two residues
// no longer fits in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Primality,
    testing::Values(PrimeCase{-7, false}, PrimeCase{0, false}, PrimeCase{1, false},
                    PrimeCase{2, true}, PrimeCase{3, true}, PrimeCase{4, false},
                    PrimeCase{37, true}, PrimeCase{41, true}, PrimeCase{561, false},
                    // Strong pseudoprimes to the first witnesses.
                    PrimeCase{3215031751LL, false}, PrimeCase{3825123056546413051LL, false},
                    PrimeCase{2147483647LL, true}, PrimeCase{2305843009213693951LL, true},
                    PrimeCase{9223372036854775783LL, true},
                    PrimeCase{4611686014132420609LL, false}));  // (2^31 - 1)^2

TEST(HyperbolicHops, EveryPrimeGivesAFullCodeAndEveryElseIsRefused) {
    // 7 and 13 are primes of the form 3m + 1, which HyperHopCode refuses.
    for (const int p : {4, 6, 10, 12}) {
        for (int a = 1; a <= p; ++a) {
            std::vector<int> hops = hopsim::hyperbolicHops(p, a);
            for (int x = 1; x <= p; ++x) {
                // Multiplying back avoids computing an inverse in the test. For p = 6, a = 1 and x
                // = 2 the hop is 3, and (3 + 1) * 2 = 8 leaves 1 modulo 7.
                EXPECT_EQ((static_cast<long long>(hops[x - 1]) + 1) * x % (p + 1), a % (p + 1));
            }
            std::sort(hops.begin(), hops.end());
            for (int k = 0; k < p; ++k) EXPECT_EQ(hops[k], k);
        }
    }
    // The same hops as HyperHopCode(10, 3) gives in the cases above, so the function and the class
    // must agree.
    EXPECT_EQ(hopsim::hyperbolicHops(10, 3), (std::vector<int>{2, 6, 0, 8, 4, 5, 1, 9, 3, 7}));
    // 8 + 1 = 9 is not prime, so no parameter would help. In the next line the period 6 is valid
    // here and the parameter 7 lies just above its range.
    expectRefused([] { hopsim::hyperbolicHops(8, 1); }, "the period 8 has no hyperbolic");
    expectRefused([] { hopsim::hyperbolicHops(6, 7); }, "lies in 0 ... 6, not 7");
    expectRefused([] { hopsim::hyperbolicHops(0, 0); }, "at least 1, not 0");
}

// The classic constructions against their definitions, counted directly.
TEST(ClassicConstructions, FollowTheirDefinitions) {
    for (const int p : {2, 3, 5, 7, 11, 13, 29}) {
        std::vector<int> roots;
        for (int g = 1; g < p; ++g) {
            // g is a root when its powers g^0 ... g^(p-2) are all different.
            std::vector<bool> seen(static_cast<std::size_t>(p), false);
            long long power = 1;
            bool distinct = true;
            // power holds g^i modulo p, starting at 1. For p = 7, g = 3 runs through 1, 3, 2, 6,
            // 4, 5 and is a root, while g = 2 returns to 1 after 1, 2, 4 and is not.
            for (int i = 0; i + 1 < p; ++i, power = power * g % p) {
                distinct = distinct && !seen[static_cast<std::size_t>(power)];
                seen[static_cast<std::size_t>(power)] = true;
            }
            if (distinct) roots.push_back(g);
        }
        EXPECT_EQ(hopsim::primitiveRoots(p), roots) << p;
        for (const int g : roots) {
            const std::vector<int> hops = hopsim::welchCostasHops(p, g);
            ASSERT_EQ(hops.size(), static_cast<std::size_t>(p - 1));
            long long power = 1;
            // Column i holds g^i modulo p, less 1 so that the rows start at 0. For p = 7 and g = 3
            // the hops are 0, 2, 1, 5, 3, 4.
            for (int i = 0; i + 1 < p; ++i, power = power * g % p) EXPECT_EQ(hops[i], power - 1);
        }
        for (int degree = 1; degree <= 3; ++degree) {
            for (int a = 1; a < p; ++a) {
                const std::vector<int> hops = hopsim::congruenceHops(p, a, degree);
                ASSERT_EQ(hops.size(), static_cast<std::size_t>(p));
                for (long long k = 0; k < p; ++k) {
                    long long power = 1;
                    for (int n = 0; n < degree; ++n) power = power * k % p;
                    // Column k holds a * k^degree modulo p. Here k starts at 0, so the code has p
                    // columns, one more than a Welch-Costas array, and column 0 has hop 0. For p =
                    // 7, a = 3, degree 2 and k = 4, 16 leaves 2 and the hop is 6.
                    EXPECT_EQ(hops[k], a * power % p);
                }
            }
        }
    }
    expectRefused([] { hopsim::primitiveRoots(9); }, "needs a prime p, not 9");
    expectRefused([] { hopsim::welchCostasHops(7, 2); },
                  "needs a primitive root g modulo 7, not 2");
    // The prime is checked before the root, so the message for 6 speaks of p and not of g.
    expectRefused([] { hopsim::welchCostasHops(6, 5); }, "needs a prime p, not 6");
    expectRefused([] { hopsim::congruenceHops(7, 7, 1); }, "lies in 1 ... 6, not 7");
    expectRefused([] { hopsim::congruenceHops(7, 0, 2); }, "lies in 1 ... 6, not 0");
    expectRefused([] { hopsim::congruenceHops(7, 1, 4); }, "the degree 1, 2 or 3, not 4");
    expectRefused([] { hopsim::congruenceHops(9, 1, 1); }, "needs a prime p, not 9");
}

// A construction's codes built at once are its codes one by one, and are
// refused as they are.
TEST(ClassicConstructions, WholeFamiliesAreTheirCodesOneByOne) {
    for (const int p : {1, 4, 6, 10, 12, 28}) {
        const std::vector<std::vector<int>> family = hopsim::hyperbolicFamilyHops(p);
        ASSERT_EQ(family.size(), static_cast<std::size_t>(p));
        // The family starts with parameter 1, so the code of parameter a stands at index a - 1,
        // and parameter 0 has no place in it.
        for (int a = 1; a <= p; ++a) EXPECT_EQ(family[a - 1], hopsim::hyperbolicHops(p, a));
    }
    for (const int p : {2, 3, 5, 7, 11, 13, 29}) {
        const std::vector<int> roots = hopsim::primitiveRoots(p);
        const std::vector<std::vector<int>> arrays = hopsim::welchCostasFamilyHops(p);
        ASSERT_EQ(arrays.size(), roots.size());
        for (std::size_t k = 0; k < roots.size(); ++k) {
            // The arrays follow the order of primitiveRoots, so array k belongs to root k. A
            // caller that needs the root of an array has to look it up there by position.
            EXPECT_EQ(arrays[k], hopsim::welchCostasHops(p, roots[k]));
        }
        for (int degree = 1; degree <= 3; ++degree) {
            const std::vector<std::vector<int>> codes = hopsim::congruenceFamilyHops(p, degree);
            ASSERT_EQ(codes.size(), static_cast<std::size_t>(p - 1));
            for (int a = 1; a < p; ++a) {
                EXPECT_EQ(codes[a - 1], hopsim::congruenceHops(p, a, degree));
            }
        }
    }
    expectRefused([] { hopsim::hyperbolicFamilyHops(8); }, "the period 8 has no hyperbolic");
    expectRefused([] { hopsim::hyperbolicFamilyHops(0); }, "at least 1, not 0");
    // No root is passed for a whole family, so the prime is the one thing left to refuse here.
    expectRefused([] { hopsim::welchCostasFamilyHops(6); },
                  "a Welch-Costas array needs a prime p, not 6");
    expectRefused([] { hopsim::congruenceFamilyHops(7, 4); }, "the degree 1, 2 or 3, not 4");
    expectRefused([] { hopsim::congruenceFamilyHops(9, 1); }, "needs a prime p, not 9");
}

}  // namespace
