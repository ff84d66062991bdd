// What the console does about the ends of a run: the script files it lost,
// the temporary files an interrupting signal must not leave behind, and the
// processes that write no file at all.
#ifndef HOPSIM_RUNCARE_H
#define HOPSIM_RUNCARE_H

namespace hopsim {

// Watches every script file from now on: a lost file is named on the error
// stream with its reason, and its temporary file is known to the signal
// handlers.  Called once, first thing in main.
void watchScriptFiles();

// From now on this process writes no script file: its files stay closed and
// their contents go nowhere, without a word (the processes of a job that do
// not own the console).
void writeNoScriptFiles();

// Removes the temporary files of the script files being written.  Only
// async-signal-safe calls: a handler of an interrupting signal calls it
// before the run ends.
void removeTemporaryScriptFiles() noexcept;

// Every signal that would end the run and that a handler may catch removes
// the temporary files first, then ends the run as the signal would have; a
// signal the caller made the program ignore stays ignored.  A file grown past
// the file-size limit (SIGXFSZ) is a write that fails instead: the file is
// lost and said so.
void removeTemporariesOnSignals();

// The exit status of a completed run: completedStatus, or lostFileStatus when
// a script file of this run was lost.
int runStatus();

}  // namespace hopsim

#endif
