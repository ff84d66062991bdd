// A reply is one whole blank-delimited token: a sign and digits and nothing
// glued to them.  What the reading found, and where the next reading starts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dialogue.h"

namespace {

using hopsim::ReplyReading;

struct Typed {
    const char* text;
    ReplyReading found;
    int value;  // when found is a number
    // What the next reading of the same input finds, as a token's value, or
    // -999 for the end of input.
    int next;
};

std::ostream& operator<<(std::ostream& out, const Typed& typed) {
    return out << '"' << typed.text << '"';
}

class ReplyToken : public testing::TestWithParam<Typed> {};

TEST_P(ReplyToken, IsReadWhole) {
    const Typed& typed = GetParam();
    std::istringstream in(typed.text);
    int value = -12345;
    EXPECT_EQ(hopsim::readReplyToken(in, value), typed.found);
    if (typed.found == ReplyReading::number) {
        EXPECT_EQ(value, typed.value);
    } else {
        EXPECT_EQ(value, -12345) << "a reply that is no number sets nothing";
    }
    int following = 0;
    const ReplyReading second = hopsim::readReplyToken(in, following);
    if (typed.next == -999) {
        EXPECT_EQ(second, ReplyReading::endOfInput);
    } else {
        ASSERT_EQ(second, ReplyReading::number);
        EXPECT_EQ(following, typed.next);
    }
}

constexpr int none = -999;

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyToken,
    testing::Values(
        // What scripts pipe in keeps working: several replies on a line,
        // CRLF line ends, no final line break, leading zeros and a "+".
        Typed{"4", ReplyReading::number, 4, none}, Typed{"4 1", ReplyReading::number, 4, 1},
        Typed{"\t 4\t\t7 ", ReplyReading::number, 4, 7},
        Typed{"4\r\n1\r\n", ReplyReading::number, 4, 1},
        Typed{"\r\n\r\n-3\r\n", ReplyReading::number, -3, none},
        Typed{"0004\n", ReplyReading::number, 4, none}, Typed{"+7", ReplyReading::number, 7, none},
        Typed{"-0", ReplyReading::number, 0, none},
        Typed{"2147483647", ReplyReading::number, 2147483647, none},
        Typed{"-2147483648 5", ReplyReading::number, -2147483647 - 1, 5},
        Typed{"000000000000000000000002147483647", ReplyReading::number, 2147483647, none},
        // Anything glued to the digits makes the token no number, and the
        // whole token is taken: nothing of it is left for the next question.
        Typed{"0x3\n1", ReplyReading::notANumber, 0, 1},
        Typed{"3.7 1", ReplyReading::notANumber, 0, 1},
        Typed{"1e0 1", ReplyReading::notANumber, 0, 1},
        Typed{"3abc 1", ReplyReading::notANumber, 0, 1},
        Typed{"10, 1", ReplyReading::notANumber, 0, 1},
        Typed{"-", ReplyReading::notANumber, 0, none},
        Typed{"+-3", ReplyReading::notANumber, 0, none},
        Typed{"3-", ReplyReading::notANumber, 0, none},
        Typed{"x", ReplyReading::notANumber, 0, none},
        Typed{"99999999999x", ReplyReading::notANumber, 0, none},
        // Outside the int range, however many digits.
        Typed{"2147483648", ReplyReading::outOfRange, 0, none},
        Typed{"-2147483649 2", ReplyReading::outOfRange, 0, 2},
        Typed{"99999999999999999999999999999", ReplyReading::outOfRange, 0, none},
        // Nothing but blanks.
        Typed{"", ReplyReading::endOfInput, 0, none},
        Typed{" \r\n\t\v\f", ReplyReading::endOfInput, 0, none}));

// A token glued to a NUL byte is no number either.
TEST(ReplyTokenBytes, ANulByteGluedToTheDigitsIsNoNumber) {
    std::istringstream in(std::string("4\0 1", 4));
    int value = 0;
    EXPECT_EQ(hopsim::readReplyToken(in, value), ReplyReading::notANumber);
    EXPECT_EQ(hopsim::readReplyToken(in, value), ReplyReading::number);
    EXPECT_EQ(value, 1);
}

}  // namespace
