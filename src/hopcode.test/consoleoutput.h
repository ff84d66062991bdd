// The console's standard output, written by the program itself so that a
// write that fails (standard output closed, a full disk) is noticed and its
// reason kept, instead of being lost without a word.
#ifndef HOPSIM_CONSOLEOUTPUT_H
#define HOPSIM_CONSOLEOUTPUT_H

namespace hopsim {

// Puts std::cout on a buffer of its own over descriptor 1, flushed at every
// flush of std::cout as before.  A standard descriptor that is closed gets
// /dev/null, so that no file the run opens takes its place; a closed
// standard output counts as lost.  Called once, first thing in main.
void takeConsoleOutput();

// The console output is lost from now on, for error (an errno), as if a
// write had failed so.
void loseConsoleOutput(int error);

// Flushes std::cout; the errno of the first write that failed, 0 when none
// did.
int consoleOutputError();

}  // namespace hopsim

#endif
