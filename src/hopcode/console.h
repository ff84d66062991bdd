// The console conventions every module shares: flushing line breaks, the
// prompt/read/two-line-breaks question, range questions, the check that
// names a violated condition, and the refusal of a value the program cannot
// work with.  Numbers are written in the stream's default form, so nothing
// here (or anywhere else) touches the stream's flags or precision.
#ifndef HOPSIM_CONSOLE_H
#define HOPSIM_CONSOLE_H

#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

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

// count line breaks on standard output, each one flushing.
void lineBreaks(int count = 1);

// Reads one decimal int from standard input.  Anything else (no digits, a
// value outside the int range, the end of input) stops the program: the
// dialogue never goes on with an undefined value.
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
