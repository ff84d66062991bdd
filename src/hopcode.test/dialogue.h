// The console's dialogue: replies read from standard input and the questions
// that ask for them.  Only the console reads standard input; the library
// modules never do.
#ifndef HOPSIM_DIALOGUE_H
#define HOPSIM_DIALOGUE_H

#include <functional>

#include "console.h"

namespace hopsim {

// Reads one decimal int from standard input.  Anything else (no digits, a
// value outside the int range, the end of input) is refused: the dialogue
// never goes on with an undefined value.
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
// memory".
int runOperation(const std::function<void()>& operation);

}  // namespace hopsim

#endif
