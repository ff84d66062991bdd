// hopsim: the full program.
#include "consoleoutput.h"
#include "program.h"
#include "runcare.h"

int main(int argc, char** argv) {
    // These three calls come first so that their effect covers the whole of runProgram, from its
    // first output.
    hopsim::takeConsoleOutput();
    hopsim::watchScriptFiles();
    hopsim::removeTemporariesOnSignals();
    return hopsim::runProgram(
        {.identity = {.name = "hopsim"}, .operations = hopsim::fullOperations()}, argc, argv);
}
