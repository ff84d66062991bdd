// The console conventions every module shares: line breaks that flush, the
// trace lines written on the trace sink, and the script files.  Numbers are
// written in the stream's default form, so nothing here (or anywhere else)
// touches the stream's flags or precision.
#ifndef HOPSIM_CONSOLE_H
#define HOPSIM_CONSOLE_H

#include <exception>
#include <fstream>
#include <ostream>
#include <string>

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
    int failuresAtOpening;
    int slot;
};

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
