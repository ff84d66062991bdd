#include "program.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "checkpoint.h"
#include "dialogue.h"
#include "experiments.h"
#include "hopcode.h"
#include "options.h"
#include "runcare.h"

namespace hopsim {

namespace {

// The tables of the run keep their finished figures in the checkpoint named
// on the command line, which is none of the files the operations write.
void keepCheckpoint(const std::string& file, const ProgramIdentity& identity) {
    std::vector<std::string> scripts = {"./test.m", "./hstat.m", "./nh_stat.m", "./np_ext_stat.m",
                                        "./hccx_stat.m"};
    if (identity.accessPoint) scripts.push_back(programOptions().accessPointScript);
    checkpoint::use(file, std::move(scripts));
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
    if (options.checkpoint) keepCheckpoint(*options.checkpoint, program.identity);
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
