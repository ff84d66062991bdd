#include "console.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>

namespace hopsim {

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
    std::ostream& out = traceOut();
    for (int i = 0; i < count; ++i) out << std::endl;
}

namespace {
bool fileLost = false;
bool filesWritten = true;
}  // namespace

void writeNoScriptFiles() { filesWritten = false; }

ScriptFile::ScriptFile(const std::string& name)
    : name(name), openError(0), written(filesWritten) {
    if (!written) return;
    errno = 0;
    file.open(name, std::ios::out | std::ios::trunc);
    if (!file.is_open()) openError = errno != 0 ? errno : EIO;
}

ScriptFile::~ScriptFile() {
    // A failure that unwinds the stack has its own message and status.
    if (std::uncaught_exceptions() != 0 || !written) return;
    const char* reason = nullptr;
    if (openError != 0) {
        reason = std::strerror(openError);
    } else {
        file.close();
        if (file.fail()) reason = "the file could not be fully written";
    }
    if (reason == nullptr) return;
    fileLost = true;
    traceOut().flush();
    std::cerr << "hopsim: could not write " << name << ": " << reason << std::endl;
}

int runStatus() { return fileLost ? lostFileStatus : completedStatus; }

}  // namespace hopsim
