// A run spread over the processes of an MPI job (hopsim-mpi only).  Process 0
// owns the console: it reads every reply, writes standard output, the error
// stream and every file.  Each reply it reads reaches the other processes at
// once, so they follow the same dialogue and build the same codes without a
// word; the pairs of each table are shared out among all of them
// (tableshare.h).
#ifndef HOPSIM_CLUSTER_H
#define HOPSIM_CLUSTER_H

#include <cstdint>
#include <string>

namespace hopsim::cluster {

// Joins the job; every process but the console's is silenced (standard
// output, the error stream, the trace lines) and writes no file.  The
// dialogue's replies and console become the job's: the console's standard
// output so far reaches the reader before a reply is read and before a
// message on the error stream (it is held for a few milliseconds otherwise).
// The job is left when the process ends, whichever way it ends.
void join(int* argc, char*** argv);

// True on the process that owns the console (the only one of a plain run).
bool ownsConsole();

// The console's value reaches every process (each calls this at the same
// point of the run).
void agree(std::uint64_t& value);

// The largest of all the processes' values, on every process (each calls
// this at the same point of the run).
std::uint64_t largest(std::uint64_t value);

// The paths that lead to the standard output and the error stream of the
// launcher whose pipes are the console process's own (under mpirun): false
// when there is none.
bool launcherConsole(std::string& output, std::string& errors);

// The exit status of the whole job: the console's, on every process.
int agreedStatus(int status);

// Ends every process of the job at once with status, for a failure that only
// this process met (exhausted memory): the others cannot be waited for.  The
// message goes to this process's own error stream, silenced or not.
[[noreturn]] void abandon(const char* message, int status);

}  // namespace hopsim::cluster

#endif
