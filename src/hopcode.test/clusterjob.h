// What the parts of hopsim-mpi share about the job: the processes and the
// quiet wait for a transfer.
#ifndef HOPSIM_CLUSTERJOB_H
#define HOPSIM_CLUSTERJOB_H

#include <mpi.h>

namespace hopsim::cluster {

// The process that owns the console.
inline constexpr int consoleRank = 0;

// This process's rank and the number of processes in the job (0 and 1 before
// the job is joined).
int ownRank();
int processCount();

// True on the process that owns the console (the only one of a plain run).
bool ownsConsole();

// Waits for a transfer: testing it without a pause for the first
// milliseconds, then at most every `longest` microseconds.  Meanwhile the
// interruptions are handed on (below).
void awaitQuietly(MPI_Request& request, long longest = 100);

// The tag of the message that hands an interrupting signal to the console's
// process; the tables' tags stay below it.
inline constexpr int interruptionTag = 32000;

// An interrupting signal (SIGINT, SIGTERM) that a process which does not own
// the console took over during a run with a checkpoint goes to the console's
// process, which then ends the run as that signal would have.  Called where
// a process waits for the others and between the pieces of a table.
void handOnInterruptions();

}  // namespace hopsim::cluster

#endif
