// The sweeps over the number of hops and the multiplicity, and the
// refusals of the statistics drivers, checked against the cell enumeration.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "direct_hits.h"
#include "drivers.h"
#include "hit_test_support.h"
#include "hitmatrix.h"

namespace {

// Builds the exact text expected in the script: {2, 1.5} under the name M gives "M = [ 2 1.5 ];",
// and an empty vector gives "M = [ ];". Values print at the stream's default six significant
// digits, so a driver that changed its precision or spacing would fail the comparisons below.
std::string vectorLine(const std::string& name, const std::vector<double>& values) {
    std::ostringstream out;
    out << name << " = [";
    for (double value : values) out << " " << value;
    out << " ];";
    return out.str();
}

TEST_F(InTemporaryDirectory, TheHopsSweepOfLimits1And20) {
    std::vector<double> maxima, subMaxima, means, normalised;
    // The script's NH row holds each of these values plus one: 4, 10 and 16 appear there as 5, 11
    // and 17.
    for (int nh : {4, 10, 16}) {
        std::vector<std::unique_ptr<HopCode>> codes;
        DirectAverages averages{};
        // The family for one nh is complete, with a running from 1 to nh, so nh = 4 averages over
        // four codes.
        for (int a = 1; a <= nh; ++a) codes.push_back(std::make_unique<HyperHopCode>(nh, a));
        averages = directAverages(codes);
        codes.clear();
        maxima.push_back(averages.maxima);
        subMaxima.push_back(averages.subMaxima);
        means.push_back(averages.means);
        normalised.push_back(averages.means / nh);
    }
    // The driver has to run before the file is read, since this call writes nh_stat.m. The codes
    // built above are already destroyed, so they add no lines to this trace.
    const std::string console = traceOf([] { hyperNhStats(1, 20); });
    const std::string script = fileText("nh_stat.m");
    EXPECT_EQ(lineStarting(script, "NH = "), "NH = [ 5 11 17 ];");
    EXPECT_EQ(lineStarting(script, "M = "), vectorLine("M", maxima));
    EXPECT_EQ(lineStarting(script, "SM = "), vectorLine("SM", subMaxima));
    EXPECT_EQ(lineStarting(script, "AV = "), vectorLine("AV", means));
    EXPECT_EQ(lineStarting(script, "NAV = "), vectorLine("NAV", normalised));
    EXPECT_NE(console.find("nh = 4\n\n"), std::string::npos);
    EXPECT_NE(console.find("nh = 10\n\n"), std::string::npos);
    // Progress counts code indices from zero, so 16 codes end at (15,15).
    EXPECT_NE(console.find("nh = 16\n\nprogress... (0,0) of (15,15)\n"), std::string::npos);
    EXPECT_NE(console.find("progress... (15,15) of (15,15)\n\n~HopCode()\n"), std::string::npos);
    // 25 is the length of the expected tail, 11 characters for the first line and 14 for the
    // second, newlines included. A shorter trace makes substr throw, which also fails the test.
    EXPECT_EQ(console.substr(console.size() - 25), "~HopCode()\noutputting...\n");
}

TEST_F(InTemporaryDirectory, AHopsSweepWithoutEntriesWritesEmptyVectors) {
    EXPECT_EQ(traceOf([] { hyperNhStats(479, 479); }), "outputting...\n");
    const std::string script = fileText("nh_stat.m");
    for (const char* empty : {"NH = [ ];", "M = [ ];", "SM = [ ];", "AV = [ ];", "NAV = [ ];"}) {
        // The search key is the expected line up to and including its bracket, such as "NH = ["
        // for "NH = [ ];".
        EXPECT_EQ(
            lineStarting(script, std::string(empty).substr(0, std::string(empty).find('[') + 1)),
            empty);
    }
}

TEST_F(InTemporaryDirectory, TheMultiplicitySweepOfTenHops) {
    std::vector<double> maxima, subMaxima, means, normalised;
    // The driver is asked for multiplicities up to 8 but is expected to stop at 5: from 6 on, 10 /
    // m leaves a single code.
    for (int m = 1; m <= 5; ++m) {
        std::vector<std::unique_ptr<HopCode>> codes;
        DirectAverages averages{};
        // Integer division sets the family size, giving 10, 5, 3, 2 and 2 codes for m = 1 to 5,
        // the same numbers as the POP row.
        for (int i = 0; i < 10 / m; ++i) {
            codes.push_back(std::make_unique<HyperExtHopCode>(m, 10, i + 1));
        }
        averages = directAverages(codes);
        codes.clear();
        maxima.push_back(averages.maxima);
        subMaxima.push_back(averages.subMaxima);
        means.push_back(averages.means);
        // The divisor is m times the ten hops, so at m = 3 the mean is divided by 30; the hops
        // sweep divides by nh alone.
        normalised.push_back(averages.means / (m * 10));
    }
    const std::string console = traceOf([] { hyperExtNpStats(10, 8); });
    const std::string script = fileText("np_ext_stat.m");
    EXPECT_EQ(lineStarting(script, "%% nh = "), "%% nh = 10");
    EXPECT_EQ(lineStarting(script, "X = "), "X = [ 1 2 3 4 5 ];");
    EXPECT_EQ(lineStarting(script, "POP = "), "POP = [ 10 5 3 2 2 ];");
    EXPECT_EQ(lineStarting(script, "M = "), vectorLine("M", maxima));
    EXPECT_EQ(lineStarting(script, "SM = "), vectorLine("SM", subMaxima));
    EXPECT_EQ(lineStarting(script, "AV = "), vectorLine("AV", means));
    EXPECT_EQ(lineStarting(script, "NAV = "), vectorLine("NAV", normalised));
    EXPECT_NE(console.find("nh = 10 multiplicity = 5\n\nprogress... (0,0) of (1,1)\n"),
              std::string::npos);
}

// Here the requested limit ends the sweep, and the limit itself is included.
TEST_F(InTemporaryDirectory, AMultiplicitySweepOfThreeBuildsTenFiveAndThreeCodes) {
    hyperExtNpStats(10, 3);
    const std::string script = fileText("np_ext_stat.m");
    EXPECT_EQ(lineStarting(script, "X = "), "X = [ 1 2 3 ];");
    EXPECT_EQ(lineStarting(script, "POP = "), "POP = [ 10 5 3 ];");
}

// The name becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits and underscores. As run is a plain function pointer, its lambda cannot capture anything.
struct Refusal {
    const char* name;
    void (*run)();
};

class NoCodeToBuild : public testing::TestWithParam<Refusal> {};

TEST_P(NoCodeToBuild, IsRefusedBeforeTheDriverWritesAnything) {
    const ConsoleRun run = consoleRunOf(GetParam().run);
    EXPECT_EQ(run.status, hopsim::refusedValueStatus);
    EXPECT_EQ(run.out, "");
    // Searching backwards from position 0 can match only at the very start, so the message must
    // open with this text while its ending stays free.
    EXPECT_EQ(run.err.rfind("hopsim: no code to compare: ", 0), 0u) << run.err;
}

// Zero and negative arguments are covered, and also a multiplicity above the period, where 10 / 11
// leaves no codes.
INSTANTIATE_TEST_SUITE_P(
    Drivers, NoCodeToBuild,
    testing::Values(Refusal{"HccPeriod0", [] { hyperHopCodeStats(0); }},
                    Refusal{"HccPeriodNegative", [] { hyperHopCodeStats(-4); }},
                    Refusal{"HccxMultiplicity0", [] { hyperExtHopCodeStats(0, 10); }},
                    Refusal{"HccxMultiplicityNegative", [] { hyperExtHopCodeStats(-2, 10); }},
                    Refusal{"HccxMultiplicityAbovePeriod", [] { hyperExtHopCodeStats(11, 10); }},
                    Refusal{"HccxPeriod0", [] { hyperExtHopCodeStats(1, 0); }},
                    Refusal{"PnCodes0", [] { pseudoHopCodeStats(0, 5, 3); }},
                    Refusal{"PnPeriod0", [] { pseudoHopCodeStats(2, 0, 3); }},
                    Refusal{"PnfCodesNegative", [] { pseudoFHopCodeStats(-1, 3, 5); }},
                    Refusal{"PnfPeriod0", [] { pseudoFHopCodeStats(3, 0, 5); }}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
