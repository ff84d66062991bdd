// The console conventions every module shares: line breaks that flush, the
// trace lines written on the trace sink, and the script files.  Numbers are
// written in the stream's default form, so nothing here (or anywhere else)
// touches the stream's flags or precision.
#ifndef HOPSIM_CONSOLE_H
#define HOPSIM_CONSOLE_H

#include <cstddef>
#include <exception>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "failure.h"
#include "trace.h"

namespace hopsim {

// Writes the pieces one after the other, then a line break that flushes.
template <class... Pieces>
void lineTo(std::ostream& out, const Pieces&... pieces) {
    static_cast<void>((out << ... << pieces));
    out << std::endl;
}

// Writes the pieces without a line break.
template <class... Pieces>
void putTo(std::ostream& out, const Pieces&... pieces) {
    static_cast<void>((out << ... << pieces));
}

// A line on the trace sink.
template <class... Pieces>
void line(const Pieces&... pieces) {
    lineTo(traceOut(), pieces...);
}

template <class... Pieces>
void put(const Pieces&... pieces) {
    putTo(traceOut(), pieces...);
}

// Room for the longest text floatText writes ("-1.17549e-38").
inline constexpr std::size_t floatTextRoom = 16;

// Writes x from out on exactly as a stream writes a float by default
// (general notation, six significant digits: 0, 1, 2.5, 1.5e-05, -0, inf,
// nan), and returns the end of the text.  Whole chips, the common case, take
// a short path of their own.
char* floatText(char* out, float x);

// Text for one stream gathered in a buffer of its own and handed over in
// large blocks: the dumps of millions of chips cost few stream writes.
class TextBuffer {
public:
    explicit TextBuffer(std::ostream& out);
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    // Hands over what is left.
    ~TextBuffer();

    TextBuffer& operator<<(float x) {
        reserve(floatTextRoom);
        end = floatText(end, x);
        return *this;
    }
    TextBuffer& operator<<(char c) {
        reserve(1);
        *end++ = c;
        return *this;
    }
    TextBuffer& operator<<(const char* text);

private:
    void reserve(std::size_t room) {
        if (static_cast<std::size_t>(limit - end) < room) handOver();
    }
    void handOver();

    std::ostream& out;
    std::vector<char> block;
    char* end;
    char* limit;
};

// The trace line of a destructor.  While a failure unwinds the stack none is
// written: the operation stopped at the failure, and its output ends there.
template <class... Pieces>
void destructorLine(const Pieces&... pieces) {
    if (std::uncaught_exceptions() == 0) line(pieces...);
}

// count line breaks on the trace sink, each one flushing.
void lineBreaks(int count = 1);

// Hears what becomes of the script files, for the program that runs the
// library: it is told of every temporary file while it exists (so that an
// interrupted run can remove it) and of every file that is lost, and it may
// have no file written at all.  Without one, nothing is told and every file
// is written.
class ScriptFileObserver {
public:
    // A temporary file now exists at path; the token comes back to
    // temporaryGone once it is renamed into place or removed.
    virtual int temporaryCreated(const std::string& path) = 0;
    virtual void temporaryGone(int token) = 0;
    // The file name could not be opened, fully written or put in place, for
    // reason; the earlier file stays.
    virtual void fileLost(const std::string& name, const char* reason) = 0;
    // False: the script files stay closed and their contents go nowhere.
    virtual bool writesFiles() const = 0;

protected:
    ~ScriptFileObserver() = default;
};

// Installs the observer of every script file opened from now on (nullptr:
// none).  The observer must outlive those files.
void setScriptFileObserver(ScriptFileObserver* observer);

// Bytes written to a file descriptor through a block of their own.  The first
// write that fails ends the writing and is remembered by its errno (a stream
// over it fails from then on).  A flush writes the block out.
class DescriptorOutput final : public std::streambuf {
public:
    DescriptorOutput();
    DescriptorOutput(const DescriptorOutput&) = delete;
    DescriptorOutput& operator=(const DescriptorOutput&) = delete;

    void attach(int descriptor);
    // Writes what is held: 0, or the errno of the first write that failed.
    int finish();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool drain();

    int descriptor = -1;
    int failed = 0;
    std::vector<char> block;
};

// Creates a temporary file from pattern (a name ending in XXXXXX, which it
// completes) exclusively, with mode 0600, and holds it locked while the
// returned descriptor is open: removeAbandonedTemporaries leaves it alone.
// Returns the descriptor, or -1 with errno set.
int createTemporary(std::string& pattern);

// Removes from folder the temporary files that runs killed outright (SIGKILL,
// a lost machine) left behind for one name: the regular files of this user
// named prefix followed by the six characters a temporary's name ends in,
// that no live run holds locked.  Nothing else is touched, and what cannot be
// removed stays without a word.
void removeAbandonedTemporaries(const std::string& folder, const std::string& prefix);

// A script file the program writes.  It is written to a temporary file beside
// its name and renamed into place once complete, so that a reader finds the
// earlier file or the new one, never a part or a mixture; a link at the name
// is replaced, not followed.  A character device or a FIFO at the name (or a
// link to one: /dev/stdout, the pipe of a shell's process substitution) is
// written straight through instead, never replaced; what is neither (a block
// device, a socket, a link to a process's open file) is left as it is, and
// the file is lost.  A file that cannot be opened, fully written or put in
// place is not lost without a word: when the file is closed, the observer
// hears of it, and the earlier file stays (the console output is the same
// either way).  A failure that unwinds the stack before the file is closed
// leaves the earlier file too.  The temporary files that earlier runs killed
// outright left for the same name are removed first.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& name);
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    ~ScriptFile();

    std::ostream& stream() { return file; }

    template <class... Pieces>
    void line(const Pieces&... pieces) {
        lineTo(file, pieces...);
    }

    template <class... Pieces>
    void put(const Pieces&... pieces) {
        putTo(file, pieces...);
    }

    // The opening comment of a script: who wrote it and what it holds (one
    // of the texts below), then two empty lines.
    void header(const char* contents);

private:
    void discard();
    void forgetTemporary();

    std::string name;
    std::string temporary;
    DescriptorOutput output;
    // Over output once the file is open; failing every write until then.
    std::ostream file;
    // The temporary file, or the device or FIFO written through; -1 before.
    int descriptor;
    bool through;
    ScriptFileObserver* observer;
    int openError;
    // Why the thing at the name is left as it is, or nullptr.
    const char* untouchable;
    bool written;
    int failuresAtOpening;
    int token;
};

// What the scripts' headers say they hold.
inline constexpr const char* analysisResults = "the results of numerical analysis";
inline constexpr const char* familyStatisticsResults =
    "the results of numerical statistics among code families";

}  // namespace hopsim

#endif
