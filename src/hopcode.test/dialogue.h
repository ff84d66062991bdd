// The console's dialogue: replies read from standard input and the questions
// that ask for them.  Only the console reads standard input; the library
// modules never do.
#ifndef HOPSIM_DIALOGUE_H
#define HOPSIM_DIALOGUE_H

#include <functional>
#include <istream>
#include <string>

#include "console.h"

namespace hopsim {

// The module name the console's conditions are reported with.
inline constexpr const char* consoleModule = "hopcode.test";

// What reading one reply found.
enum class ReplyReading { number, notANumber, outOfRange, endOfInput };

// Reads one reply: the next blank-delimited token of in, whole.  It is a
// number when it is an optional sign and decimal digits, nothing glued to
// them, with a value in the int range; only then is value set.
ReplyReading readReplyToken(std::istream& in, int& value);

// Where the dialogue's replies come from: standard input in a plain run.
class ReplySource {
public:
    // Reads one reply: value is set when a number was found.
    virtual ReplyReading read(int& value) = 0;

protected:
    ~ReplySource() = default;
};

// What the dialogue's console needs besides its streams: a plain run has
// nothing to add.
class ConsoleSink {
public:
    // The console's output so far reaches the reader: before a message on
    // the error stream, and at the end of the run.
    virtual void show() {}
    // Memory ran out in this process: a sink that cannot let the run end in
    // the usual way ends it here.
    virtual void memoryRanOut() {}

protected:
    ~ConsoleSink() = default;
};

// The source and the sink of the dialogue from now on; both must outlive the
// run.
void setReplySource(ReplySource& source);
void setConsoleSink(ConsoleSink& sink);

// Reads one reply from the reply source.  Anything but a number (a token that
// is no decimal integer, a value outside the int range, the end of input) is
// refused at the question where it stands: the dialogue never goes on with
// an undefined value, nor with the rest of a token.
int readReply();

// A check of a reply: it returns when the reply is accepted and throws the
// Failure of a violated condition or a refusal otherwise.
using ReplyCheck = std::function<void(int reply)>;

// What the dialogues' questions differ in once the prompt is written.
struct QuestionForm {
    // Line breaks written before the reply is read.
    int breaksBeforeReply = 0;
    // Line breaks written once the reply is accepted.
    int breaksAfterReply = 2;
    // Runs on the reply before the line breaks after it; none by default.
    ReplyCheck check = nullptr;
};

// The question of every dialogue: the prompt, the reply, its check and the
// line breaks of its form (by default none before the reply, two after it).
int ask(const std::string& prompt, const QuestionForm& form = {});

// The check that a reply lies in 1 ... last; the condition text names it in
// the message, as the module and the function do.
ReplyCheck replyFromOneTo(long long last, const char* condition, const char* module,
                          const char* function);

// Runs one operation of the console and returns the run's exit status: the
// status of a completed run, or the status of the failure that stopped it
// (or of the RunEnd that another process of the job met),
// whose message goes to the error stream after everything written so far
// ("hopsim: " and the message; nothing for a refusal that explained itself).
// Exhausted memory, and a size no container can hold, are refused as "out of
// memory".  Console output that could not be written is said on the error
// stream too, and a run that completed then ends with lostFileStatus.
int runOperation(const std::function<void()>& operation);

// The status a run ends with once its console output is checked: status, or
// lostFileStatus for a completed run whose console output could not be
// written (said on the error stream).
int withConsoleOutputChecked(int status);

}  // namespace hopsim

#endif
