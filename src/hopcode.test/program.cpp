#include "program.h"

#include <iostream>
#include <string>

#include "checkpoint.h"
#include "dialogue.h"
#include "experiments.h"
#include "hopcode.h"
#include "runcare.h"

namespace hopsim {

namespace {

// The tables of the run keep their finished figures in the checkpoint named
// on the command line.
void keepCheckpoint(const std::string& file) {
    checkpoint::use(file);
    setTableRecord(checkpoint::record());
    observeReplies(checkpoint::noteReply);
    takeInterruptionsFirst(checkpoint::deferSignal, checkpoint::removeTemporary);
}

}  // namespace

int runProgram(const Program& program, int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc},
                                                     program.identity, std::cout, std::cerr);
    if (commandLine.endStatus) return withConsoleOutputChecked(*commandLine.endStatus);
    ProgramOptions options = commandLine.options;
    options.hyperbolicIndex = program.hyperbolicIndex;
    setProgramOptions(options);
    if (options.checkpoint) keepCheckpoint(*options.checkpoint);
    const int status = runOperation([&] {
        // A file that is no checkpoint is refused before the menu.
        checkpoint::open();
        operate(program.operations);
    });
    // A completed run removes its checkpoint; any other keeps what it knows.
    checkpoint::complete(status);
    return status;
}

}  // namespace hopsim
