// The console conventions every module shares: flushing line breaks, the
// prompt/read/two-line-breaks question, range questions, the check that
// names a violated condition, and the refusal of a value the program cannot
// work with.  Numbers are written in the stream's default form, so nothing
// here (or anywhere else) touches the stream's flags or precision.
#ifndef HOPSIM_CONSOLE_H
#define HOPSIM_CONSOLE_H

#include <fstream>
#include <iostream>
#include <string>

// Exit status of a violated condition and of a refused value (a reply that is
// no int, a multiplicity that would divide by zero, ...).  The refusals that
// end with status 1 (a period without a full code, ...) say so where they are.
inline constexpr int violatedConditionStatus = 2;
// Exit status of a run that completed but lost a script file.
inline constexpr int lostFileStatus = 3;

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

template <class... Pieces>
void line(const Pieces&... pieces) {
    lineTo(std::cout, pieces...);
}

template <class... Pieces>
void put(const Pieces&... pieces) {
    putTo(std::cout, pieces...);
}

// count line breaks on standard output, each one flushing.
void lineBreaks(int count = 1);

// What reading one reply found.
enum class ReplyReading { number, notANumber, outOfRange, endOfInput };

// Reads one reply: the next blank-delimited token of in, whole.  It is a
// number when it is an optional sign and decimal digits, nothing else, with
// a value in the int range; only then is value set.
ReplyReading readReplyToken(std::istream& in, int& value);

// Reads one reply from standard input.  Anything but a number (a token that
// is no decimal integer, a value outside the int range, the end of input)
// stops the program: the dialogue never goes on with an undefined value.
int readReply();

// The question of every dialogue: the prompt, one int, two line breaks.
int ask(const char* prompt);

// A range question: the prompt, the range and " : ", then the reply.  The
// caller runs its check and writes the line breaks, since both depend on the
// dialogue.
int askInRange(const char* prompt, int range);

// Stops the program for a violated condition: flushes standard output, names
// the condition by its text, the module and the function on the error
// stream, and exits with violatedConditionStatus.  Never compiled out.
[[noreturn]] void violatedCondition(const char* condition, const char* module,
                                    const char* function);

inline void check(bool holds, const char* condition, const char* module,
                  const char* function) {
    if (!holds) violatedCondition(condition, module, function);
}

// Stops the program for a value it cannot work with: flushes standard
// output, writes "hopsim: " and the reason on the error stream, and exits
// with violatedConditionStatus.
[[noreturn]] void refuse(const std::string& reason);

// A script file the program writes: created, or emptied when present.  A file
// that cannot be opened or fully written is not lost without a word: when the
// file is closed, the error stream names it and the reason, and the run ends
// with lostFileStatus once the operation has completed (the console output is
// the same either way).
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

private:
    std::string name;
    std::ofstream file;
    int openError;
};

// The exit status main returns: 0, or lostFileStatus when a script file of
// this run was lost.
int runStatus();

#endif
