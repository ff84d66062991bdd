/*
 * Checks the Gaussian monocycle as a formula, as a row of samples, and as the shape that
 * generateSignal puts in place of each chip. Expected samples come from f_x itself, so they are
 * compared for exact float equality; only the checks against the double precision formula or a
 * rounded figure allow a tolerance. The caller owns the sequence generateSignal returns, hence the
 * unique_ptr around each result. The last test compares a long random signal with that of a naive
 * reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "monocycles.h"
#include "naive_signal.h"
#include "signalstxrx.h"

namespace {

std::vector<float> chipsOf(const THSequence& s) {
    return std::vector<float>(s.tellChips(), s.tellChips() + s.tellLength());
}

// The waveform worked out in double precision, independently of the float
// steps: close to, not bit-equal with, the sampled values.
double gaussianMonocycle(double x) {
    const double r = x / 0.2877;
    const double pi = 3.14159265358979;
    return (1 - 4 * pi * r * r) * std::exp(-2 * pi * r * r);
}

TEST(MonocycleWaveform, PeakSymmetryZeroCrossingAndMinimum) {
    const Monocycle pulse(1, -1, 1);
    EXPECT_EQ(pulse.f_x(0), 1.0f);
    // The 1.5 lies outside the pulse's interval of -1 to 1: f_x still follows the formula there.
    for (const float x : {0.01f, 0.0812f, 0.1406f, 0.3f, 1.5f}) {
        EXPECT_EQ(pulse.f_x(x), pulse.f_x(-x)) << x;
        EXPECT_NEAR(pulse.f_x(x), gaussianMonocycle(x), 1e-6) << x;
    }
    // Zero crossing at tau / (2 sqrt(pi)) = 0.08115...
    EXPECT_GT(pulse.f_x(0.0810f), 0.0f);
    EXPECT_LT(pulse.f_x(0.0813f), 0.0f);
    // The minimum is where 4 pi r^2 = 3: (1 - 3) * exp(-1.5) = -0.446, at x = 0.4886 * 0.2877 =
    // 0.1406.
    EXPECT_NEAR(pulse.f_x(0.1406f), -0.446f, 1e-3);
    EXPECT_LT(pulse.f_x(0.1406f), pulse.f_x(0.13f));
    EXPECT_LT(pulse.f_x(0.1406f), pulse.f_x(0.15f));
}

TEST(MonocycleSampling, SamplesSitAtTheMidpointsOfEqualSlices) {
    const Monocycle pulse(4, 0, 1);
    EXPECT_EQ(pulse.tellSamplesNum(), 4);
    const THSequence s = pulse.giveSequence();
    EXPECT_EQ(chipsOf(s), std::vector<float>({pulse.f_x(0.125f), pulse.f_x(0.375f),
                                              pulse.f_x(0.625f), pulse.f_x(0.875f)}));
    EXPECT_NE(s.getChip(0), pulse.f_x(0.0f));
    EXPECT_EQ(s.tellFrameLength(), 0);
}

TEST(MonocycleSampling, SymmetricIntervalGivesSymmetricSamples) {
    const Monocycle pulse(4, -1, 1);
    const THSequence s = pulse.giveSequence();
    EXPECT_EQ(s.getChip(0), pulse.f_x(-0.75f));
    EXPECT_EQ(s.getChip(1), pulse.f_x(-0.25f));
    EXPECT_EQ(s.getChip(0), s.getChip(3));
    EXPECT_EQ(s.getChip(1), s.getChip(2));
    // A single slice from -1 to 1 has its midpoint at 0, so the one sample is the peak.
    EXPECT_EQ(chipsOf(Monocycle(1, -1, 1).giveSequence()), std::vector<float>({1.0f}));
}

TEST(MonocycleSampling, GiveSequenceComputesTheFigures) {
    const Monocycle pulse(3, -0.375f, 0.375f);  // samples at -0.25, 0 and 0.25
    const THSequence s = pulse.giveSequence();
    const float side = pulse.f_x(0.25f);
    ASSERT_LT(side, 0.0f);
    EXPECT_EQ(chipsOf(s), std::vector<float>({side, 1.0f, side}));
    EXPECT_EQ(s.tellMaximum(), 1.0f);
    // Both other samples are negative, yet the submaximum is 0 and not their value.
    EXPECT_EQ(s.tellSubmaximum(), 0.0f);
    EXPECT_EQ(s.tellNonZeroCount(), 3);
    EXPECT_EQ(s.tellNonZeroSum(), (side + 1.0f) + side);
}

TEST(MonocycleCopy, OwnsItsSamples) {
    auto original = std::make_unique<Monocycle>(4, -1.0f, 1.0f);
    const Monocycle copy(*original);
    const std::vector<float> before = chipsOf(original->giveSequence());
    // Destroyed before the copy is read, so samples shared with the original would be gone by
    // then.
    original.reset();
    EXPECT_EQ(chipsOf(copy.giveSequence()), before);
}

TEST(GenerateSignal, EveryChipBecomesTheScaledPulseOrSilence) {
    const Monocycle pulse(3, -0.375f, 0.375f);
    const float p = pulse.f_x(0.25f);
    const std::vector<float> values = {0, 1, 0, 2};
    const THSequence chips(4, values.data(), 2);
    const std::unique_ptr<THSequence> signal(generateSignal(chips, pulse));
    EXPECT_EQ(chipsOf(*signal), std::vector<float>({0, 0, 0, p, 1, p, 0, 0, 0, 2 * p, 2, 2 * p}));
    // The chips had a frame length of 2; the signal does not take it over.
    EXPECT_EQ(signal->tellFrameLength(), 0);
    // The first block is silence, so the extremes are 0 whatever follows.
    EXPECT_EQ(signal->tellMaximum(), 0.0f);
    EXPECT_EQ(signal->tellSubmaximum(), 0.0f);
    EXPECT_EQ(signal->tellNonZeroCount(), 6);
    // Each block is summed on its own before the totals are added; one running float sum could
    // round differently.
    EXPECT_EQ(signal->tellNonZeroSum(), ((p + 1.0f) + p) + ((2 * p + 2.0f) + 2 * p));
}

TEST(GenerateSignal, NegativeFirstChipNegatesThePulseAndGivesTheExtremes) {
    const Monocycle pulse(3, -0.375f, 0.375f);
    const float p = pulse.f_x(0.25f);
    const std::vector<float> values = {-1, 3};
    const std::unique_ptr<THSequence> signal(
        generateSignal(THSequence(2, values.data(), 0), pulse));
    EXPECT_EQ(chipsOf(*signal), std::vector<float>({-p, -1, -p, 3 * p, 3, 3 * p}));
    // p is about -0.074, so the first block is 0.074, -1, 0.074 and its largest value is -p; the 3
    // in the second block does not count.
    EXPECT_EQ(signal->tellMaximum(), -p);  // of the first block only
    EXPECT_EQ(signal->tellSubmaximum(), 0.0f);
}

TEST(GenerateSignal, EmptySequenceGivesOneSilentBlock) {
    const Monocycle pulse(5, -1, 1);
    const std::unique_ptr<THSequence> signal(
        generateSignal(THSequence(0, 0, 0.0f, 0.0f, 0, 0.0f), pulse));
    // No chips still give as many zeros as the pulse has samples, not an empty signal.
    EXPECT_EQ(chipsOf(*signal), std::vector<float>(5, 0.0f));
}

TEST(GenerateSignal, MatchesCopyPerChipGrowthOnAMixedSequence) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::bernoulli_distribution pulse(0.4);
    std::vector<float> values(300);
    for (float& v : values) v = pulse(generator) ? value(generator) : 0.0f;
    // The extremes come from the first block, so a silent first chip would make them 0 and leave
    // little to compare.
    values[0] = 0.75f;
    const THSequence chips(300, values.data(), 0);
    const Monocycle shape(7, -0.5f, 0.5f);
    const std::unique_ptr<THSequence> signal(generateSignal(chips, shape));
    const THSequence reference = naiveGenerateSignal(chips, shape);
    EXPECT_EQ(chipsOf(*signal), chipsOf(reference));
    EXPECT_EQ(signal->tellMaximum(), reference.tellMaximum());
    EXPECT_EQ(signal->tellSubmaximum(), reference.tellSubmaximum());
    EXPECT_EQ(signal->tellNonZeroCount(), reference.tellNonZeroCount());
    // Exact equality holds only if both add the floats in an order that rounds alike.
    EXPECT_EQ(signal->tellNonZeroSum(), reference.tellNonZeroSum());
    EXPECT_GT(signal->tellMaximum(), 0.0f);
}

}  // namespace
