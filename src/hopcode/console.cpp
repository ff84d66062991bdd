#include "console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    : out(out), block(std::size_t{1} << 16), end(block.data()), limit(block.data() + block.size()) {
}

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

// The temporary files being written, where a signal handler can find them:
// a slot's path is complete before the slot is marked used.
constexpr int temporarySlots = 8;
struct TemporarySlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
TemporarySlot temporaries[temporarySlots];

int registerTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int k = 0; k < temporarySlots; ++k) {
        if (temporaries[k].used.load()) continue;
        std::memcpy(temporaries[k].path, path.c_str(), path.size() + 1);
        temporaries[k].used.store(true);
        return k;
    }
    return -1;
}

void unregisterTemporary(int slot) {
    if (slot >= 0) temporaries[slot].used.store(false);
}

// The mode a new file gets from the file-creation mask, or the mode of the
// file it replaces.
mode_t modeFor(const std::string& name) {
    struct stat existing {};
    if (stat(name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return existing.st_mode & 07777;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0664 & ~mask;
}

}  // namespace

void writeNoScriptFiles() { filesWritten = false; }

void removeTemporaryScriptFiles() noexcept {
    for (TemporarySlot& slot : temporaries) {
        if (slot.used.load()) unlink(slot.path);
    }
}

ScriptFile::ScriptFile(const std::string& name)
    : name(name), openError(0), written(filesWritten),
      failuresAtOpening(std::uncaught_exceptions()), slot(-1) {
    if (!written) return;
    // A file that exists and may not be written stays as it is, as when it
    // was opened in place.
    if (access(name.c_str(), F_OK) == 0 && access(name.c_str(), W_OK) != 0) {
        openError = errno != 0 ? errno : EACCES;
        return;
    }
    std::string pattern = name + ".tmp-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        openError = errno != 0 ? errno : EIO;
        return;
    }
    temporary = pattern;
    slot = registerTemporary(temporary);
    fchmod(descriptor, modeFor(name));
    close(descriptor);
    errno = 0;
    file.open(temporary, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        openError = errno != 0 ? errno : EIO;
        discard();
    }
}

void ScriptFile::discard() {
    if (file.is_open()) file.close();
    if (!temporary.empty()) unlink(temporary.c_str());
    unregisterTemporary(slot);
    temporary.clear();
    slot = -1;
}

ScriptFile::~ScriptFile() {
    if (!written) return;
    // A failure that unwinds the stack has its own message and status; the
    // earlier file stays.
    if (std::uncaught_exceptions() > failuresAtOpening) {
        discard();
        return;
    }
    const char* reason = nullptr;
    if (openError != 0) {
        reason = std::strerror(openError);
    } else {
        file.close();
        if (file.fail()) {
            reason = "the file could not be fully written";
        } else if (std::rename(temporary.c_str(), name.c_str()) != 0) {
            reason = std::strerror(errno);
        } else {
            unregisterTemporary(slot);
            slot = -1;
            temporary.clear();
        }
    }
    discard();
    if (reason == nullptr) return;
    fileLost = true;
    traceOut().flush();
    std::cerr << "hopsim: could not write " << name << ": " << reason << std::endl;
}

void ScriptFile::header(const char* contents) {
    line("%% This file has been automatically generated by a C++ simulator");
    line("%% and contains ", contents);
    line();
    line();
}

int runStatus() { return fileLost ? lostFileStatus : completedStatus; }

}  // namespace hopsim
