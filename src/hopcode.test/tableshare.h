// The share of the pieces of every table among the processes of an MPI job
// (hopsim-mpi only).
#ifndef HOPSIM_TABLESHARE_H
#define HOPSIM_TABLESHARE_H

namespace hopsim {
class PieceShare;
}

namespace hopsim::cluster {

// The share of the pieces of every table among the processes of the job:
// the console's process hands out stretches of pieces on demand and the
// others send back their figures, so a process slowed by other work holds
// the table back by one stretch at most, and the console's progress lines
// keep coming.  The other processes go through the table silently with
// default figures.
PieceShare& tableShare();

// The figures still on their way to the console have left: before the job
// ends.
void completeTableSending();

}  // namespace hopsim::cluster

#endif
