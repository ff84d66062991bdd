// A run spread over the processes of an MPI job (hopsim-mpi only).  Process 0
// owns the console: it reads every reply, writes standard output, the error
// stream and every file.  Each reply it reads reaches the other processes at
// once, so they follow the same dialogue and build the same codes without a
// word; the pairs of each table are shared out among all of them.
#ifndef HOPSIM_CLUSTER_H
#define HOPSIM_CLUSTER_H

#include <cstdint>

namespace hopsim {
class PieceShare;
}

namespace hopsim::cluster {

// Joins the job; every process but the console's is silenced (standard
// output, the error stream, the trace lines) and writes no file.  The job is
// left when the process ends, whichever way it ends.
void join(int* argc, char*** argv);

// The console's standard output so far reaches the reader (it is held for
// a few milliseconds otherwise): before a reply is read, before a message on
// the error stream.
void showConsole();

// True on the process that owns the console (the only one of a plain run).
bool ownsConsole();

// The console's process hands a reply it has read to the others.
void relayReply(int reply);

// The console's process tells the others that reading a reply ended the run
// with status.
void relayEnd(int status);

// On the other processes: the reply the console read.  When reading ended
// the run there, this throws the Failure that ends this process's run with
// the same status.
int awaitReply();

// The console's value reaches every process (each calls this at the same
// point of the run).
void agree(std::uint64_t& value);

// The exit status of the whole job: the console's, on every process.
int agreedStatus(int status);

// The share of the pieces of every table among the processes of the job:
// each computes about as much work as the others and sends the console's
// process the figures of its pieces as they are done, so the console's
// progress lines keep coming.  The other processes go through the rest of
// the table silently with default figures for the pieces they did not
// compute.
PieceShare& tableShare();

// Ends every process of the job at once with status, for a failure that only
// this process met (exhausted memory): the others cannot be waited for.  The
// message goes to this process's own error stream, silenced or not.
[[noreturn]] void abandon(const char* message, int status);

}  // namespace hopsim::cluster

#endif
