// The short path of the chip dumps against the stream's default float form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"

namespace {

using hopsim::floatText;
using hopsim::floatTextRoom;
using hopsim::TextBuffer;

std::string streamed(float x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

std::string fast(float x) {
    char text[floatTextRoom];
    return std::string(text, floatText(text, x));
}

TEST(FloatText, EveryValueClassAsTheStreamWritesIt) {
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values = {
        0.0f, -0.0f, 1, -1, 2, 7, 10, 21, 100, 999999, -999999, 1e6f, -1e6f, 1234567, 16777216,
        // fractions, and ties at the sixth digit (1.015625, 1234565 round to even)
        0.5f, -2.5f, 1.0f / 3, 0.1f, 1.015625f, 1234565, 1234575, 8388607.5f, 999999.5f,
        // tiny and huge, subnormal included
        1.5e-5f, 1e-4f, 9.99999e-5f, std::numeric_limits<float>::min(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 3e38f, infinity,
        -infinity, nan, -nan};
    for (const float x : values) {
        EXPECT_EQ(fast(x), streamed(x)) << std::bit_cast<std::uint32_t>(x);
    }
}

TEST(FloatText, RandomBitPatternsAndWholeValuesAsTheStreamWritesThem) {
    std::mt19937 generator(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    int mismatches = 0;
    for (int k = 0; k < 300000; ++k) {
        const float x = std::bit_cast<float>(bits(generator));
        if (fast(x) != streamed(x) && ++mismatches < 5) ADD_FAILURE() << streamed(x);
    }
    // Every whole value of the short path's edges, and small counts.
    for (int whole = -2000; whole <= 2000; ++whole) {
        EXPECT_EQ(fast(static_cast<float>(whole)), streamed(static_cast<float>(whole)));
    }
    for (int whole = 999000; whole <= 1001000; ++whole) {
        EXPECT_EQ(fast(static_cast<float>(whole)), streamed(static_cast<float>(whole)));
    }
    EXPECT_EQ(mismatches, 0);
}

// Far more text than one block, long pieces among short ones: the bytes and
// their order are those of the stream, and nothing is left behind.
TEST(TextBuffer, HandsOverExactlyWhatTheStreamWouldHaveGot) {
    std::mt19937 generator(11);
    std::uniform_int_distribution<int> chip(0, 21);
    std::ostringstream direct;
    std::ostringstream buffered;
    const std::string longPiece(100000, 'x');
    {
        TextBuffer text(buffered);
        for (int i = 0; i < 200000; ++i) {
            const float x = i % 7 == 0 ? static_cast<float>(chip(generator)) / 3 : chip(generator);
            direct << x << ' ';
            text << x << ' ';
            if (i % 40 == 39) {
                direct << "...\n          ";
                text << "...\n          ";
            }
            if (i == 100000) {
                direct << longPiece;
                text << longPiece.c_str();
            }
        }
    }
    EXPECT_EQ(buffered.str(), direct.str());
}

}  // namespace
