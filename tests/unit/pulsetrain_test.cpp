// The figures of a correlation from pulse pairs against those of the
// correlation itself, and the correlator summed in pieces on many threads
// against the full double loop.
#include "pulsetrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "failure_of.h"
#include "hopcode.h"
#include "random_chips.h"

namespace {

using hopsim::correlationMaximum;
using hopsim::correlationPeaks;
using hopsim::CorrelationPeaks;
using hopsim::LagCounts;
using hopsim::PulseTrain;
using hopsim::widelyCountedPeaks;

THSequence sequenceOf(const std::vector<float>& values, int frameLength = 0) {
    return THSequence(static_cast<int>(values.size()), values.data(), frameLength);
}

// length chips, each a pulse of value 1 with the given probability.
std::vector<float> unitPulses(std::mt19937& generator, int length, double density) {
    std::bernoulli_distribution pulse(density);
    std::vector<float> chips(static_cast<std::size_t>(length));
    for (float& c : chips) c = pulse(generator) ? 1.0f : 0.0f;
    return chips;
}

void expectFiguresOfTheProduct(const THSequence& a, const THSequence& b, LagCounts& scratch) {
    const THSequence product = a * b;
    const PulseTrain left(a);
    const PulseTrain right(b);
    const CorrelationPeaks peaks = correlationPeaks(left, right, scratch);
    EXPECT_EQ(peaks.maximum, product.tellMaximum());
    EXPECT_EQ(peaks.submaximum, product.tellSubmaximum());
    // Window by window, as the pieces of a pair are shared out, then joined.
    CorrelationPeaks joined{0.0f, 0.0f};
    for (int w = 0; w < hopsim::lagWindows(left, right); ++w) {
        joined = hopsim::joinedPeaks(joined, correlationPeaks(left, right, scratch, {w, w}));
    }
    EXPECT_EQ(joined.maximum, product.tellMaximum());
    EXPECT_EQ(joined.submaximum, product.tellSubmaximum());
    EXPECT_EQ(correlationMaximum(left, right, scratch), product.tellMaximum());
    const CorrelationPeaks wide = widelyCountedPeaks(left, right, scratch);
    EXPECT_EQ(wide.maximum, product.tellMaximum());
    EXPECT_EQ(wide.submaximum, product.tellSubmaximum());
}

struct Shape {
    int la;
    int lb;
    double density;
};

class UnitPulseCorrelation : public testing::TestWithParam<Shape> {};

// Lengths from one chip to several windows of lags, sparse and dense: the
// window edges, the top in one window and the one below it in another.
TEST_P(UnitPulseCorrelation, PeaksAreThoseOfTheProduct) {
    const Shape& shape = GetParam();
    std::mt19937 generator(static_cast<unsigned>(shape.la * 31 + shape.lb));
    LagCounts scratch;  // reused across every draw, as a thread reuses it
    for (int draw = 0; draw < 4; ++draw) {
        const THSequence a = sequenceOf(unitPulses(generator, shape.la, shape.density), 7);
        const THSequence b = sequenceOf(unitPulses(generator, shape.lb, shape.density));
        expectFiguresOfTheProduct(a, b, scratch);
        expectFiguresOfTheProduct(a, a, scratch);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnitPulseCorrelation,
                         testing::Values(Shape{1, 1, 1.0}, Shape{5, 3, 0.5}, Shape{300, 40, 0.3},
                                         Shape{16384, 1, 0.05}, Shape{8000, 8385, 0.05},
                                         Shape{30000, 20000, 0.02}, Shape{50000, 900, 0.02},
                                         Shape{2000, 2000, 0.9}));

TEST(UnitPulseCorrelation, PeaksOfEveryPairOfAnExtendedFamily) {
    std::ostringstream trace;
    std::streambuf* saved = std::cout.rdbuf(trace.rdbuf());
    std::vector<std::unique_ptr<THSequence>> sequences;
    for (int k = 1; k <= 5; ++k) {
        sequences.emplace_back(HyperExtHopCode(2, 100, k).giveTHSequence());
    }
    std::cout.rdbuf(saved);
    // 20 000 chips each: the lags of a pair span three windows.
    LagCounts scratch;
    for (const auto& a : sequences) {
        for (const auto& b : sequences) expectFiguresOfTheProduct(*a, *b, scratch);
    }
}

// The peak's window holds nothing else above 2; the value below the peak is
// a window before it: two bursts of distinct differences, 10 000 chips apart.
TEST(UnitPulseCorrelation, SubmaximumFromAnEarlierWindowThanThePeak) {
    std::vector<float> a(40000, 0.0f);
    std::vector<float> b(40000, 0.0f);
    for (const int p : {0, 1, 3, 7, 12, 20}) a[p] = b[p] = 1.0f;
    for (const int p : {0, 3, 12, 20}) a[10000 + p] = 1.0f;
    LagCounts scratch;
    const CorrelationPeaks peaks =
        correlationPeaks(PulseTrain(sequenceOf(a)), PulseTrain(sequenceOf(b)), scratch);
    EXPECT_EQ(peaks.maximum, 6.0f);
    EXPECT_EQ(peaks.submaximum, 4.0f);
    expectFiguresOfTheProduct(sequenceOf(a), sequenceOf(b), scratch);
}

// Pulse pairs on the last lag of window 0 and the first two of window 1,
// each counted in its own window only.
TEST(UnitPulseCorrelation, PairsOnTheEdgeOfTwoWindowsLandInTheirOwn) {
    const int edge = hopsim::lagWindowChips;
    std::vector<float> a(100, 0.0f);
    std::vector<float> b(3 * edge, 0.0f);
    a[0] = a[50] = 1.0f;
    // Lag index k = 99 - left + right.
    for (const int k : {edge - 1, edge, edge + 1}) b[k - 99 + 50] = 1.0f;
    b[edge - 99] = 1.0f;  // with a[0], lag edge again
    const THSequence product = sequenceOf(a) * sequenceOf(b);
    LagCounts scratch;
    const PulseTrain left(sequenceOf(a));
    const PulseTrain right(sequenceOf(b));
    for (int w = 0; w < hopsim::lagWindows(left, right); ++w) {
        const int chips = std::min(edge, product.tellLength() - w * edge);
        const THSequence window(chips, product.tellChips() + w * edge, 0);
        const CorrelationPeaks peaks = correlationPeaks(left, right, scratch, {w, w});
        EXPECT_EQ(peaks.maximum, window.tellMaximum()) << w;
        EXPECT_EQ(peaks.submaximum, window.tellSubmaximum()) << w;
    }
    EXPECT_EQ(product.getChip(edge), 2.0f);
}

TEST(UnitPulseCorrelation, JoinedFiguresKeepTheLargestAndTheOneBelowIt) {
    struct Join {
        CorrelationPeaks first, second, joined;
    };
    for (const Join& c :
         {Join{{5, 3}, {7, 4}, {7, 5}}, Join{{5, 3}, {7, 6}, {7, 6}}, Join{{5, 3}, {5, 4}, {5, 4}},
          Join{{7, 4}, {5, 3}, {7, 5}}, Join{{7, 6}, {5, 3}, {7, 6}}, Join{{0, 0}, {3, 1}, {3, 1}},
          Join{{3, 1}, {0, 0}, {3, 1}}}) {
        const CorrelationPeaks joined = hopsim::joinedPeaks(c.first, c.second);
        EXPECT_EQ(joined.maximum, c.joined.maximum);
        EXPECT_EQ(joined.submaximum, c.joined.submaximum);
    }
}

TEST(UnitPulseCorrelation, NoPulsesGiveZeroFigures) {
    LagCounts scratch;
    const THSequence empty = sequenceOf(std::vector<float>(20000, 0.0f));
    const THSequence some = sequenceOf({0, 1, 1, 0});
    expectFiguresOfTheProduct(empty, some, scratch);
    expectFiguresOfTheProduct(empty, empty, scratch);
    const PulseTrain none(empty);
    EXPECT_EQ(correlationPeaks(none, none, scratch).maximum, 0.0f);
}

// Pulses other than 1, -0, negative and not finite chips take the product
// itself; the figures stay those of the product.
TEST(PulseCorrelation, OtherPulsesGiveTheFiguresOfTheProduct) {
    const float infinity = std::numeric_limits<float>::infinity();
    LagCounts scratch;
    const std::vector<std::vector<float>> cases = {
        {0, 2, 0, 1}, {1, -0.0f, 1, 1}, {1, -1, 1}, {0, 1, infinity}, {0.5f, 0, 0.25f}};
    for (const auto& chips : cases) {
        const THSequence odd = sequenceOf(chips);
        const THSequence ones = sequenceOf({1, 0, 1, 1, 0, 1});
        const THSequence product = odd * ones;
        const CorrelationPeaks peaks = correlationPeaks(PulseTrain(odd), PulseTrain(ones), scratch);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(peaks.maximum),
                  std::bit_cast<std::uint32_t>(product.tellMaximum()));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(peaks.submaximum),
                  std::bit_cast<std::uint32_t>(product.tellSubmaximum()));
    }
    EXPECT_TRUE(PulseTrain(sequenceOf({1, -0.0f, 1})).unitPulses());
    EXPECT_FALSE(PulseTrain(sequenceOf({1, 2})).unitPulses());
}

// Over a million pulse pairs and 42 000 output chips: several pieces summed
// on several threads.  Chips whose float sums depend on the order of their
// terms still come out bit for bit as in the full double loop, on one thread
// and on many.
TEST(CorrelatorOnThreads, EveryChipIsThatOfTheFullDoubleLoop) {
    std::mt19937 generator(2024);
    const THSequence reference = sequenceOf(randomChips(generator, 2000, 0.5));
    const THSequence received = sequenceOf(randomChips(generator, 40000, 0.05));
    const THSequence full = directCorrelation(reference, received);
    const std::vector<std::uint32_t> direct = bitsOf(full);
    // The fixture shows the order: summed from the highest term down, some
    // chips around the first piece edge come out different.
    int differing = 0;
    for (int k = 15000; k < 18000; ++k) {
        float sum = 0;
        for (int j = 1999; j >= 0; --j) {
            const float r = received.getChip(j + k - 1999);
            sum = static_cast<float>(static_cast<long double>(sum) +
                                     static_cast<long double>(reference.getChip(j)) * r);
        }
        if (sum != full.getChip(k)) ++differing;
    }
    EXPECT_GT(differing, 0);
    EXPECT_EQ(bitsOf(reference * received), direct);
    for (const int count : {1, 4}) {
        EXPECT_EQ(
            bitsOf(hopsim::correlation(reference, received, hopsim::Control{}.onThreads(count))),
            direct)
            << count << " threads";
    }
}

// The correlator's control: progress hears every piece of output chips once,
// the last as all of them, from any of the threads; a stop raised from it
// ends the product with the Failure of a stop before the next piece.
TEST(CorrelatorOnThreads, ProgressCountsThePiecesAndAStopEndsTheProduct) {
    std::mt19937 generator(7);
    const THSequence reference = sequenceOf(randomChips(generator, 2000, 0.5));
    const THSequence received = sequenceOf(randomChips(generator, 40000, 0.05));
    // 41 999 output chips: three pieces, pulse pairs enough for threads.
    const long long pieces = 3;
    std::mutex lock;
    std::vector<long long> reported;
    hopsim::Control control = hopsim::Control{}.onThreads(4);
    control.progress = [&](long long done, long long total) {
        const std::lock_guard<std::mutex> held(lock);
        EXPECT_EQ(total, pieces);
        reported.push_back(done);
    };
    EXPECT_EQ(bitsOf(hopsim::correlation(reference, received, control)),
              bitsOf(reference * received));
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<long long>{1, 2, 3}));

    std::atomic<bool> stop{false};
    reported.clear();
    control.threads = 1;
    control.stop = &stop;
    control.progress = [&](long long done, long long) {
        reported.push_back(done);
        stop = true;
    };
    expectStopped([&] { hopsim::correlation(reference, received, control); });
    EXPECT_EQ(reported, (std::vector<long long>{1}));
}

}  // namespace
