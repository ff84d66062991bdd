#include "program.h"

#include <iostream>

#include "dialogue.h"
#include "hopcode.h"

namespace hopsim {

int runProgram(const Program& program, int argc, char** argv) {
    checkHyperbolicIndex(program.hyperbolicIndexChecked);
    const CommandLine commandLine = parseCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc},
                                                     program.identity, std::cout, std::cerr);
    if (commandLine.endStatus) return withConsoleOutputChecked(*commandLine.endStatus);
    setProgramOptions(commandLine.options);
    return runOperation([&] { operate(program.operations); });
}

}  // namespace hopsim
