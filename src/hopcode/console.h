// The console conventions every module shares: line breaks that flush, the
// trace lines written on the trace sink, and the script files.  Numbers are
// written in the stream's default form, so nothing here (or anywhere else)
// touches the stream's flags or precision.
#ifndef HOPSIM_CONSOLE_H
#define HOPSIM_CONSOLE_H

#include <cstddef>
#include <exception>
#include <fstream>
#include <ostream>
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

// A script file the program writes.  It is written to a temporary file beside
// its name and renamed into place once complete, so that a reader finds the
// earlier file or the new one, never a part or a mixture.  A file that cannot
// be opened, fully written or put in place is not lost without a word: when
// the file is closed, the error stream names it and the reason, the earlier
// file stays, and the run ends with lostFileStatus once the operation has
// completed (the console output is the same either way).  A failure that
// unwinds the stack before the file is closed leaves the earlier file too.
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

    std::string name;
    std::string temporary;
    std::ofstream file;
    int openError;
    bool written;
    int failuresAtOpening;
    int slot;
};

// From now on this process writes no script file: its files stay closed and
// their contents go nowhere, without a word (the processes of a job that do
// not own the console).
void writeNoScriptFiles();

// Removes the temporary files of the script files being written.  Only
// async-signal-safe calls: a handler of an interrupting signal calls it
// before the run ends.
void removeTemporaryScriptFiles() noexcept;

// What the scripts' headers say they hold.
inline constexpr const char* analysisResults = "the results of numerical analysis";
inline constexpr const char* familyStatisticsResults =
    "the results of numerical statistics among code families";

// The exit status of a completed run: completedStatus, or lostFileStatus when
// a script file of this run was lost.
int runStatus();

}  // namespace hopsim

#endif
