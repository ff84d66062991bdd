// Checkpoints of the long tables (--checkpoint FILE): the finished figures of
// the tables and sweeps of a run are saved to FILE while they run, so that a
// run stopped part way (a signal, a job's time limit, a lost node) and started
// again with the same replies takes them and computes only what is missing.
// Its console output and files are those of a run that was never stopped.
//
// The file format is checkpointfile.h; here is the run's record.
#ifndef HOPSIM_CHECKPOINT_H
#define HOPSIM_CHECKPOINT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checkpointfile.h"
#include "pairstats.h"

namespace hopsim::checkpoint {

// The run keeps its checkpoint in `path` (given on the command line); the
// program writes its scripts to scriptFiles (by name), which `path` may not
// be.
void use(const std::string& path, std::vector<std::string> scriptFiles);

// Where the console output of a job reaches the user when this process's
// standard output and error stream are only a launcher's pipes: paths that
// lead to the launcher's own (the checkpoint may be neither).
void setConsoleFiles(std::string output, std::string errors);

// The processes of a job: agree(value) hands the console's value to every
// process, largest(value) the largest of all the processes' values; only the
// console's process reads and writes the file.
void setJob(std::function<void(std::uint64_t& value)> agree,
            std::function<std::uint64_t(std::uint64_t value)> largest, bool ownsConsole);

// At the start of the operation: reads what the file holds.  A file that is
// not a checkpoint at all is refused (it is left as it is), and so is a file
// that is one of the run's outputs (its standard output or error stream, a
// script file); one of another version or a damaged one is said in a line on
// the error stream and not used.  The temporary files that runs killed
// outright left beside it are removed.
void open();

// The replies of the run, in the order they were read.
void noteReply(int reply);

// The record of the run's tables, or nullptr when the run keeps none.
TableRecord* record();

// A handler of SIGINT or SIGTERM asks this first: while tables are recorded
// the signal is taken over (true): the figures are saved, and then the run
// ends as the signal would have ended it.  Async-signal-safe.
bool deferSignal(int signal) noexcept;

// On a process of a job that does not own the console: the interrupting
// signal it took over (0 while there is none).  The job hands it to the
// console's process, which ends the run as that signal would have (the
// figures are saved first), as if it had been sent there.
int signalForTheConsole() noexcept;

// On the console's process: a signal another process of the job took over.
// The run ends as that signal would end it here (the figures saved first);
// while the run already ends by a signal of its own, nothing more happens.
void takeSignal(int signal);

// The run's operation returned with status: saving stops; a completed run
// removes the file, any other keeps what it knows in it.  Only a checkpoint
// is removed, and only the one this run saved last or the one it found at
// the start: a file put at the name meanwhile stays, and so does an empty
// file found there that no save replaced.  In a job, a signal that another process took over and
// could not hand on yet ends the run here.
void complete(int status);

// How often the figures are saved: every 10 seconds.  The environment
// variable HOPSIM_CHECKPOINT_INTERVAL_MS, a hook for the tests, makes it
// shorter.
long long intervalMilliseconds();

// A hook for the tests that must stop a run in the middle of a table:
// HOPSIM_TEST_PAUSE_AT=TABLE:PERCENT (the run's tables counted from 1) makes
// a run that keeps a checkpoint stop in that table once PERCENT % of its
// representatives (at least one) are final, say so in a line on the error
// stream and wait there for a signal to end it.  Without it (or with a value
// of another form) table is 0: no pause.
void pauseAt(std::size_t& table, long long& percent);

}  // namespace hopsim::checkpoint

#endif
