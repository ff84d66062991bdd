#include "console.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

DescriptorOutput::DescriptorOutput() : block(std::size_t{1} << 16) {
    setp(block.data(), block.data() + block.size());
}

void DescriptorOutput::attach(int to) { descriptor = to; }

bool DescriptorOutput::drain() {
    const char* from = pbase();
    while (failed == 0 && from < pptr()) {
        const ssize_t put = ::write(descriptor, from, static_cast<std::size_t>(pptr() - from));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            failed = put < 0 ? errno : EIO;
            break;
        }
        from += put;
    }
    setp(block.data(), block.data() + block.size());
    return failed == 0;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorOutput::sync() { return drain() ? 0 : -1; }

int DescriptorOutput::finish() {
    drain();
    return failed;
}

namespace {

// The characters mkstemp puts in place of XXXXXX.
bool temporarySuffix(const char* text) {
    for (int k = 0; k < 6; ++k) {
        if (std::isalnum(static_cast<unsigned char>(text[k])) == 0) return false;
    }
    return text[6] == '\0';
}

}  // namespace

int createTemporary(std::string& pattern) {
    const std::string unfilled = pattern;
    // A run that cleans the folder may take a new file for an abandoned one
    // before it is locked: it is then gone, and another is made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        pattern = unfilled;
        const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor < 0) return -1;
        struct stat opened {};
        struct stat named {};
        if (flock(descriptor, LOCK_EX) == 0 && fstat(descriptor, &opened) == 0 &&
            lstat(pattern.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            return descriptor;
        }
        close(descriptor);
    }
    errno = EEXIST;
    return -1;
}

void removeAbandonedTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* const directory = opendir(folder.c_str());
    if (directory == nullptr) return;
    const int at = dirfd(directory);
    while (const dirent* entry = readdir(directory)) {
        const char* const entryName = entry->d_name;
        if (std::strncmp(entryName, prefix.c_str(), prefix.size()) != 0 ||
            !temporarySuffix(entryName + prefix.size())) {
            continue;
        }
        const int descriptor =
            openat(at, entryName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat opened {};
        struct stat named {};
        // A live run holds its temporary locked; a killed one holds nothing.
        if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
            opened.st_uid == geteuid() && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(at, entryName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            unlinkat(at, entryName, 0);
        }
        close(descriptor);
    }
    closedir(directory);
}

namespace {

ScriptFileObserver* currentObserver = nullptr;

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

// The folder of a file's name, and the name within it.
std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string baseOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A link to one of the open files of a process (/dev/stdout, /dev/fd/3,
// /proc/self/fd/1): replacing it would break the process's own device links,
// writing to its file would overwrite what the process writes there.
bool linkToAProcessFile(const std::string& name) {
    char text[PATH_MAX];
    const ssize_t length = readlink(name.c_str(), text, sizeof text - 1);
    if (length > 0) {
        text[length] = '\0';
        if (std::strncmp(text, "/proc/", 6) == 0) return true;
    }
    char folder[PATH_MAX];
    return realpath(folderOf(name).c_str(), folder) != nullptr &&
           std::strncmp(folder, "/proc/", 6) == 0;
}

// How a file is written at its name.
enum class Placement { replaced, writtenThrough, untouchable };

Placement placementOf(const std::string& name, const char*& why) {
    struct stat found {};
    if (lstat(name.c_str(), &found) != 0) return Placement::replaced;
    const bool link = S_ISLNK(found.st_mode);
    // A link that leads nowhere is replaced.
    if (link && stat(name.c_str(), &found) != 0) return Placement::replaced;
    if (S_ISCHR(found.st_mode) || S_ISFIFO(found.st_mode)) return Placement::writtenThrough;
    if (S_ISREG(found.st_mode) || S_ISDIR(found.st_mode)) {
        if (!link || !linkToAProcessFile(name)) return Placement::replaced;
        why = "it is a link to a file a process has open, which a script does not replace";
        return Placement::untouchable;
    }
    why = "it is neither a regular file, a character device nor a FIFO";
    return Placement::untouchable;
}

}  // namespace

void setScriptFileObserver(ScriptFileObserver* observer) { currentObserver = observer; }

ScriptFile::ScriptFile(const std::string& name)
    : name(name), file(nullptr), descriptor(-1), through(false), observer(currentObserver),
      openError(0), untouchable(nullptr), written(observer == nullptr || observer->writesFiles()),
      failuresAtOpening(std::uncaught_exceptions()), token(-1) {
    if (!written) return;
    // A file that exists and may not be written stays as it is, as when it
    // was opened in place.
    if (access(name.c_str(), F_OK) == 0 && access(name.c_str(), W_OK) != 0) {
        openError = errno != 0 ? errno : EACCES;
        return;
    }
    switch (placementOf(name, untouchable)) {
    case Placement::untouchable:
        return;
    case Placement::writtenThrough:
        // The device or FIFO the user named gets the script (a FIFO once its
        // reader is there), and stays where it is.
        descriptor = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            openError = errno != 0 ? errno : EIO;
            return;
        }
        through = true;
        output.attach(descriptor);
        file.rdbuf(&output);
        return;
    case Placement::replaced:
        break;
    }
    removeAbandonedTemporaries(folderOf(name), baseOf(name) + ".tmp-");
    std::string pattern = name + ".tmp-XXXXXX";
    descriptor = createTemporary(pattern);
    if (descriptor < 0) {
        openError = errno != 0 ? errno : EIO;
        return;
    }
    temporary = pattern;
    if (observer != nullptr) token = observer->temporaryCreated(temporary);
    fchmod(descriptor, modeFor(name));
    output.attach(descriptor);
    file.rdbuf(&output);
}

void ScriptFile::discard() {
    // The temporary is removed while it is still locked: no other run takes
    // it for an abandoned one meanwhile.
    if (!temporary.empty()) unlink(temporary.c_str());
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
    forgetTemporary();
}

void ScriptFile::forgetTemporary() {
    if (observer != nullptr && !temporary.empty()) observer->temporaryGone(token);
    temporary.clear();
    token = -1;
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
    } else if (untouchable != nullptr) {
        reason = untouchable;
    } else {
        file.flush();
        const int error = output.finish();
        if (through) {
            if (error != 0) reason = std::strerror(error);
        } else if (error != 0) {
            reason = "the file could not be fully written";
        } else if (std::rename(temporary.c_str(), name.c_str()) != 0) {
            reason = std::strerror(errno);
        } else {
            forgetTemporary();
        }
    }
    discard();
    if (reason != nullptr && observer != nullptr) observer->fileLost(name, reason);
}

void ScriptFile::header(const char* contents) {
    line("%% This file has been automatically generated by a C++ simulator");
    line("%% and contains ", contents);
    line();
    line();
}

}  // namespace hopsim
