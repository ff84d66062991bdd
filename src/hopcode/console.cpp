#include "console.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

char* floatText(char* out, float x) {
    // Whole values below 10^6 are their digits in the general notation; -0
    // keeps its sign, so it takes the long path.
    if (x > -1e6f && x < 1e6f && x != 0.0f && x == static_cast<float>(static_cast<int>(x))) {
        int whole = static_cast<int>(x);
        if (whole < 0) {
            *out++ = '-';
            whole = -whole;
        }
        char digits[8];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        while (count > 0) *out++ = digits[--count];
        return out;
    }
    if (x == 0.0f && !std::signbit(x)) {
        *out++ = '0';
        return out;
    }
    // Infinities and NaNs have the stream's spelling here too (inf, -nan).
    return std::to_chars(out, out + floatTextRoom, x, std::chars_format::general, 6).ptr;
}

TextBuffer::TextBuffer(std::ostream& out)
    : out(out), block(std::size_t{1} << 16), end(block.data()), limit(block.data() + block.size()) {}

TextBuffer::~TextBuffer() { handOver(); }

TextBuffer& TextBuffer::operator<<(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length > block.size()) {
        handOver();
        out.write(text, static_cast<std::streamsize>(length));
        return *this;
    }
    reserve(length);
    std::memcpy(end, text, length);
    end += length;
    return *this;
}

void TextBuffer::handOver() {
    if (end != block.data()) out.write(block.data(), end - block.data());
    end = block.data();
}

void lineBreaks(int count) {
    for (int i = 0; i < count; ++i) std::cout << std::endl;
}

int readReply() {
    int value = 0;
    if (std::cin >> value) {
#ifdef HOPSIM_FUZZ_CAP
        // The fuzzing build keeps every requested computation small, so that
        // one input runs quickly; a larger reply is refused like any value the
        // program cannot work with.
        if (value > HOPSIM_FUZZ_CAP || value < -HOPSIM_FUZZ_CAP) {
            refuse("this build takes replies from -" + std::to_string(HOPSIM_FUZZ_CAP) +
                   " to " + std::to_string(HOPSIM_FUZZ_CAP) + " only");
        }
#endif
        return value;
    }
    std::cout.flush();
    // A failed extraction stores the int range's bound for a value outside
    // it and 0 for no number at all.
    const char* found = "something that is not a number";
    if (value == std::numeric_limits<int>::max() ||
        value == std::numeric_limits<int>::min()) {
        found = "a value outside the int range";
    } else if (std::cin.eof()) {
        found = "the end of input";
    }
    std::cerr << "hopsim: expected a decimal integer in the int range, found "
              << found << std::endl;
    std::exit(violatedConditionStatus);
}

int ask(const char* prompt) {
    put(prompt);
    const int reply = readReply();
    lineBreaks(2);
    return reply;
}

int askInRange(const char* prompt, int range) {
    put(prompt, range, " : ");
    return readReply();
}

void violatedCondition(const char* condition, const char* module,
                       const char* function) {
    std::cout.flush();
    std::cerr << "hopsim: " << module << ": " << function << ": Assertion `"
              << condition << "' failed." << std::endl;
    std::exit(violatedConditionStatus);
}

void refuse(const std::string& reason) {
    std::cout.flush();
    std::cerr << "hopsim: " << reason << std::endl;
    std::exit(violatedConditionStatus);
}

namespace {
bool fileLost = false;
}  // namespace

ScriptFile::ScriptFile(const std::string& name) : name(name), openError(0) {
    errno = 0;
    file.open(name, std::ios::out | std::ios::trunc);
    if (!file.is_open()) openError = errno != 0 ? errno : EIO;
}

ScriptFile::~ScriptFile() {
    const char* reason = nullptr;
    if (openError != 0) {
        reason = std::strerror(openError);
    } else {
        file.close();
        if (file.fail()) reason = "the file could not be fully written";
    }
    if (reason == nullptr) return;
    fileLost = true;
    std::cout.flush();
    std::cerr << "hopsim: could not write " << name << ": " << reason << std::endl;
}

int runStatus() { return fileLost ? lostFileStatus : 0; }
