// A program as it is assembled: what it is called, the operations it offers
// and the rules of its codes, then its run from the command line to the exit
// status.
#ifndef HOPSIM_PROGRAM_H
#define HOPSIM_PROGRAM_H

#include "menu.h"
#include "options.h"

namespace hopsim {

struct Program {
    ProgramIdentity identity;
    ExtraOperations operations;
    // The reduced build's hyperbolic congruence codes take any family index.
    HyperbolicIndex hyperbolicIndex = HyperbolicIndex::checked;
};

// Reads the command line (the help, the version and a refusal end the run
// there) and runs the one operation of the dialogue; returns the exit status.
int runProgram(const Program& program, int argc, char** argv);

}  // namespace hopsim

#endif
