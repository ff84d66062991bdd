// The code families: hop values, traces, grids and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "failure_of.h"
#include "hopcode.h"

namespace {

using hopsim::randomSource;
using hopsim::scaledDraw;

const char* const hyperFunction = "HyperHopCode::HyperHopCode(const int &, const int &)";

std::vector<int> hopsOf(const HopCode& code) {
    return {code.tellHopValues(), code.tellHopValues() + code.tellPeriod()};
}

// Runs `make` and returns what it wrote on standard output.
std::string outputOf(const std::function<void()>& make) {
    testing::internal::CaptureStdout();
    make();
    return testing::internal::GetCapturedStdout();
}

struct HyperCase {
    int period;
    int parameter;
    std::vector<int> hops;
};

TEST(HyperHopCode, HopValuesAreTheInversesScaledByTheParameter) {
    const std::vector<HyperCase> cases = {
        {4, 1, {0, 2, 1, 3}},
        {4, 2, {1, 0, 3, 2}},
        {4, 4, {3, 1, 2, 0}},
        {10, 1, {0, 5, 3, 2, 8, 1, 7, 6, 4, 9}},
        {10, 3, {2, 6, 0, 8, 4, 5, 1, 9, 3, 7}},
        {1, 1, {0}},
        {1, 0, {-1}},
        {4, 0, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        HyperHopCode code(c.period, c.parameter);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(hopsOf(code), c.hops) << "p = " << c.period << ", a = " << c.parameter;
        EXPECT_EQ(code.tellFamily(), hCC_FAMILY);
        EXPECT_EQ(code.tellFamilyIndex(), c.parameter);
        EXPECT_EQ(code.tellHops(), c.period);
    }
}

TEST(HyperHopCode, EveryRowOnceForEveryParameterOfALargerPeriod) {
    const int p = 490;  // 491 is a prime of the form 3m + 2
    for (int a = 1; a <= p; a += 97) {
        testing::internal::CaptureStdout();
        HyperHopCode code(p, a);
        testing::internal::GetCapturedStdout();
        std::vector<int> seen(p, 0);
        for (int x = 1; x <= p; ++x) {
            const int hop = code.tellHopValues()[x - 1];
            ASSERT_GE(hop, 0);
            ++seen[hop];
            // x * (hop + 1) == a (mod p + 1): column x holds a / x.
            EXPECT_EQ(static_cast<long long>(x) * (hop + 1) % (p + 1), a);
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), p);
    }
}

TEST(HyperHopCode, TracesAndPrintsItsGrid) {
    const std::string out = outputOf([] {
        HyperHopCode code(4, 1);
        code.print();
    });
    EXPECT_EQ(out,
              "HopCode(4, 4)\nHyperHopCode(4, 1)\n"
              "\nHyperbolic Congruence Code with np = nh = 4 and parameter a = 1.\n\n"
              "0 0 0 1 \n0 1 0 0 \n0 0 1 0 \n1 0 0 0 \n\n~HopCode()\n");
}

// The refusal explains itself on the console, after the traces, and the run
// ends with status 1 and nothing on the error stream.
TEST(HyperHopCode, RefusesPeriodsWithoutAFullCode) {
    for (int p : {6, 7, 0}) {
        std::optional<hopsim::Failure> failure;
        const std::string out = outputOf([&] { failure = failureOf([&] { HyperHopCode(p, 0); }); });
        ASSERT_TRUE(failure) << "p = " << p;
        EXPECT_EQ(failure->kind(), hopsim::Failure::Kind::explainedRefusal);
        EXPECT_EQ(failure->status(), hopsim::explainedRefusalStatus);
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
    for (int a : {5, -1}) {
        outputOf([&] {
            expectViolated([&] { HyperHopCode(4, a); },
                           "(parameter>=0)&&(parameter<=period_and_hops)", "hopcode",
                           hyperFunction);
        });
    }
}

TEST(HopCode, BaseCodeIsEmptyAndPrintsNoFamily) {
    const std::string out = outputOf([] {
        HopCode code(3, 2);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) EXPECT_FALSE(code.getByIndex(row, column));
        }
        code.print();
    });
    EXPECT_EQ(out, "HopCode(3, 2)\n\nNot implemented yet!\n\n0 0 0 \n0 0 0 \n\n~HopCode()\n");
}

TEST(HopCode, SetByIndexWritesAColumnOnce) {
    testing::internal::CaptureStdout();
    HopCode code(4, 4);
    EXPECT_TRUE(code.setByIndex(2, 1));
    EXPECT_FALSE(code.setByIndex(3, 1));
    EXPECT_TRUE(code.getByIndex(2, 1));
    EXPECT_FALSE(code.getByIndex(3, 1));
    testing::internal::GetCapturedStdout();
}

TEST(HopCode, IndicesOutsideTheCodeAreViolatedConditions) {
    testing::internal::CaptureStdout();
    HopCode code(4, 3);
    testing::internal::GetCapturedStdout();
    const char* const get = "bool HopCode::getByIndex(int, int) const";
    expectViolated([&] { code.getByIndex(3, 0); }, "row >= 0 && row < nh", "hopcode", get);
    expectViolated([&] { code.getByIndex(0, -1); }, "column >= 0 && column < np", "hopcode",
                   get);
    expectViolated([&] { code.setByIndex(0, 4); }, "column >= 0 && column < np", "hopcode",
                   "bool HopCode::setByIndex(int, int)");
}

TEST(HopCode, CopyOutlivesItsSourceAndAssignmentOwnsItsHops) {
    testing::internal::CaptureStdout();
    auto source = std::make_unique<HyperHopCode>(4, 2);
    HopCode copy(*source);
    HopCode assigned(1, 1);
    assigned = *source;
    source.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HopCode(HopCode&) started\n"), std::string::npos);
    EXPECT_EQ(hopsOf(copy), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(hopsOf(assigned), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(assigned.tellFamily(), hCC_FAMILY);
    EXPECT_EQ(assigned.tellFamilyIndex(), 2);
}

// Hands out the generator values of a list, then fails the test.
std::vector<int> scripted;
std::size_t nextScripted = 0;
int scriptedSource() {
    if (nextScripted >= scripted.size()) {
        ADD_FAILURE() << "more draws than scripted";
        return 0;
    }
    return scripted[nextScripted++];
}

// Puts the scripted source in the generator's place and restores the source
// it replaced.
class ScriptedDraws : public testing::Test {
protected:
    void use(std::vector<int> values) {
        scripted = std::move(values);
        nextScripted = 0;
        randomSource = scriptedSource;
    }
    void TearDown() override { randomSource = replaced; }

private:
    const hopsim::RandomSource replaced = randomSource;
};

TEST_F(ScriptedDraws, ScaledDrawIsExactAtTheEnds) {
    use({INT_MAX, 0, INT_MAX, 1 << 30});
    EXPECT_EQ(scaledDraw(5), 4);
    EXPECT_EQ(scaledDraw(5), 0);
    EXPECT_EQ(scaledDraw(1000000007), 1000000006);  // needs the exact 62-bit product
    EXPECT_EQ(scaledDraw(7), 3);
}

TEST_F(ScriptedDraws, FullCodeWalksToTheFreeSlotAtTheDrawnPosition) {
    // Draws e = 2 of 5, 2 of 4 and 0 of 3: the second lands on the taken slot 2
    // and takes slot 3, the free slot with two free slots below it.
    use({858993460, 1 << 30, 0});
    testing::internal::CaptureStdout();
    PNFullHopCode code(3, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "HopCode(3, 5)\nPNFullHopCode(3, 5)\n");
    EXPECT_EQ(hopsOf(code), (std::vector<int>{2, 3, 0}));
    EXPECT_EQ(code.tellFamily(), pNF_FAMILY);
    EXPECT_EQ(code.tellFamilyIndex(), 0);
}

TEST_F(ScriptedDraws, PseudoRandomCodeTakesOneDrawPerColumn) {
    use({INT_MAX, 0, 1 << 30});
    testing::internal::CaptureStdout();
    PNHopCode code(3, 8);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(hopsOf(code), (std::vector<int>{7, 0, 4}));
    EXPECT_EQ(nextScripted, 3u);
}

TEST(PseudoRandomCodes, FullCodeOfEqualSizeUsesEveryRowOnce) {
    testing::internal::CaptureStdout();
    PNFullHopCode code(50, 50);
    PNHopCode single(20, 1);
    testing::internal::GetCapturedStdout();
    std::vector<int> hops = hopsOf(code);
    std::sort(hops.begin(), hops.end());
    for (int row = 0; row < 50; ++row) EXPECT_EQ(hops[row], row);
    for (int hop : hopsOf(single)) EXPECT_EQ(hop, 0);
}

TEST(PseudoRandomCodes, RefusalsComeAfterTheTraces) {
    const std::string out = outputOf([] {
        expectViolated([] { PNFullHopCode(5, 4); }, "hops>=period", "hopcode",
                       "PNFullHopCode::PNFullHopCode(const int &, const int &)");
    });
    EXPECT_EQ(out, "HopCode(5, 4)\nPNFullHopCode(5, 4)\n");
    outputOf([] {
        const char* const reason = "period and a number of hops of at least 1";
        expectRefused([] { PNHopCode(0, 4); }, reason);
        expectRefused([] { PNHopCode(4, -1); }, reason);
        expectRefused([] { PNFullHopCode(-3, 2); }, reason);
    });
}

struct ExtendedCase {
    int multiplicity;
    int period;
    int parameter;
    bool shift;
    std::vector<int> hops;
};

TEST(ExtendedCodes, BlocksFollowTheirConstruction) {
    const std::vector<ExtendedCase> cases = {
        {2, 4, 1, false, {0, 2, 1, 3, 2, 3, 0, 1}},
        {3, 4, 1, false, {0, 2, 1, 3, 1, 0, 3, 2, 2, 3, 0, 1}},
        {5, 4, 1, false, {0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3}},
        {2, 4, 1, true, {0, 2, 1, 3, 3, 2, 0, 1}},
        {3, 4, 1, true, {0, 2, 1, 3, 3, 2, 0, 1, 2, 0, 1, 3}},
        {2, 4, 0, true, {-1, -1, -1, -1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        std::unique_ptr<HopCode> code;
        if (c.shift) {
            code = std::make_unique<HyperSExtHopCode>(c.multiplicity, c.period, c.parameter);
        } else {
            code = std::make_unique<HyperExtHopCode>(c.multiplicity, c.period, c.parameter);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string name = c.shift ? "HyperSExtHopCode(" : "HyperExtHopCode(";
        EXPECT_EQ(out, "HopCode(" + std::to_string(c.multiplicity * c.period) + ", " +
                           std::to_string(c.period) + ")\n" + name +
                           std::to_string(c.multiplicity) + ", " + std::to_string(c.period) +
                           ", " + std::to_string(c.parameter) + ")\n");
        EXPECT_EQ(hopsOf(*code), c.hops) << name << c.multiplicity << ", " << c.parameter;
        EXPECT_EQ(code->tellFamily(), c.shift ? hCCSX_FAMILY : hCCX_FAMILY);
        EXPECT_EQ(code->tellHops(), c.period);
        testing::internal::CaptureStdout();
        code.reset();
        testing::internal::GetCapturedStdout();
    }
}

TEST(ExtendedCodes, RefusedBeforeAnyHopIsWritten) {
    const std::string out = outputOf([] {
        expectRefused([] { HyperExtHopCode(0, 4, 1); },
                      "the multiplicity of an extended code must be at least 1, not 0");
        expectRefused([] { HyperSExtHopCode(-2, -4, 1); },
                      "the multiplicity of an extended code must be at least 1, not -2");
        expectRefused([] { HyperExtHopCode(100000, 100000, 1); },
                      "more columns than the int range");
    });
    EXPECT_EQ(out, "") << "refused before the base code is built";
    outputOf([] {
        const std::optional<hopsim::Failure> failure =
            failureOf([] { HyperSExtHopCode(2, 6, 1); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status(), hopsim::explainedRefusalStatus);
    });
}

TEST(ExtHopCode, PresentsTheStoredCodeRotated) {
    const std::string out = outputOf([] {
        ExtHopCode code(2, 4, 4);
        const int stored[] = {0, 2, 1, 3};
        for (int column = 0; column < 4; ++column) code.setByIndex(stored[column], column);
        std::vector<int> read;
        for (int column = 0; column < 8; ++column) {
            for (int row = 0; row < 4; ++row) {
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

TEST(HopCode, HeadersOfEveryFamily) {
    const std::string pnf = outputOf([] { PNFullHopCode(5, 8).print(); });
    EXPECT_NE(pnf.find("\nPseudo Random Full Code with np = 5 and nh =8.\n\n"), std::string::npos);
    const std::string pn = outputOf([] { PNHopCode(2, 3).print(); });
    EXPECT_NE(pn.find("\nPseudo Random Code with np = 2 and nh = 3.\n\n"), std::string::npos);
    const std::string ext = outputOf([] { HyperExtHopCode(2, 4, 1).print(); });
    EXPECT_NE(ext.find("\nHyperbolic Congruence Extended Code with nh = 4 and np = 8.\n\n"),
              std::string::npos);
    const std::string sext = outputOf([] { HyperSExtHopCode(2, 4, 1).print(); });
    EXPECT_NE(sext.find("\nHyperbolic Congruence Shift Extended Code with nh = 4 and np = 8.\n\n"),
              std::string::npos);
}

}  // namespace
