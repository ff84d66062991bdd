// The share of the pieces of every table among the processes of an MPI job
// (hopsim-mpi only).
#ifndef HOPSIM_TABLESHARE_H
#define HOPSIM_TABLESHARE_H

namespace hopsim {
class PieceShare;
}

namespace hopsim::cluster {

// The share of the pieces of every table among the processes of the job:
// each computes about as much work as the others and sends the console's
// process the figures of its pieces as they are done, so the console's
// progress lines keep coming.  The other processes go through the rest of
// the table silently with default figures for the pieces they did not
// compute.
PieceShare& tableShare();

// The figures still on their way to the console have left: before the job
// ends.
void completeTableSending();

}  // namespace hopsim::cluster

#endif
