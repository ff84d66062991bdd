// hopsim-mpi: the full program over the processes of an MPI job.
#include <string>

#include "checkpoint.h"
#include "cluster.h"
#include "consoleoutput.h"
#include "experiments.h"
#include "program.h"
#include "runcare.h"
#include "tableshare.h"

int main(int argc, char** argv) {
    hopsim::takeConsoleOutput();
    hopsim::watchScriptFiles();
    hopsim::cluster::join(&argc, &argv);
    hopsim::removeTemporariesOnSignals();
    hopsim::setTableShare(hopsim::cluster::tableShare());
    // Only the console's process reads and writes a checkpoint; it tells the
    // others what the file holds.
    hopsim::checkpoint::setJob(hopsim::cluster::agree, hopsim::cluster::largest,
                               hopsim::cluster::ownsConsole());
    // Under mpirun the user's console is the launcher's: the checkpoint is
    // none of its files either.
    if (std::string output, errors; hopsim::cluster::launcherConsole(output, errors)) {
        hopsim::checkpoint::setConsoleFiles(output, errors);
    }
    const hopsim::Program program{
        .identity = {.name = "hopsim-mpi",
                     .helpNote = "Under mpirun the pairs of every table are shared among the "
                                 "processes of the\n"
                                 "job; process 0 owns the console and writes every file."},
        .operations = hopsim::fullOperations()};
    return hopsim::cluster::agreedStatus(hopsim::runProgram(program, argc, argv));
}
