// The console's dialogue: replies read from standard input and the questions
// that ask for them.  Only the console reads standard input; the library
// modules never do.
#ifndef HOPSIM_DIALOGUE_H
#define HOPSIM_DIALOGUE_H

#include <functional>
#include <istream>

#include "console.h"

namespace hopsim {

// What reading one reply found.
enum class ReplyReading { number, notANumber, outOfRange, endOfInput };

// Reads one reply: the next blank-delimited token of in, whole.  It is a
// number when it is an optional sign and decimal digits, nothing glued to
// them, with a value in the int range; only then is value set.
ReplyReading readReplyToken(std::istream& in, int& value);

// Reads one reply from standard input.  Anything but a number (a token that
// is no decimal integer, a value outside the int range, the end of input) is
// refused at the question where it stands: the dialogue never goes on with
// an undefined value, nor with the rest of a token.
int readReply();

// The question of every dialogue: the prompt, one int, two line breaks.
int ask(const char* prompt);

// A range question: the prompt, the range and " : ", then the reply.  The
// caller runs its check and writes the line breaks, since both depend on the
// dialogue.
int askInRange(const char* prompt, int range);

// Runs one operation of the console and returns the run's exit status: the
// status of a completed run, or the status of the failure that stopped it,
// whose message goes to the error stream after everything written so far
// ("hopsim: " and the message; nothing for a refusal that explained itself).
// Exhausted memory, and a size no container can hold, are refused as "out of
// memory".  Console output that could not be written is said on the error
// stream too, and a run that completed then ends with lostFileStatus.
int runOperation(const std::function<void()>& operation);

}  // namespace hopsim

#endif
