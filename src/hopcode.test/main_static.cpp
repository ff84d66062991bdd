// hopsim-static: the reduced build, without chip sequences, code creation and
// the access point, whose hyperbolic congruence codes take any family index.
#include "consoleoutput.h"
#include "program.h"
#include "runcare.h"

int main(int argc, char** argv) {
    hopsim::takeConsoleOutput();
    hopsim::watchScriptFiles();
    hopsim::removeTemporariesOnSignals();
    return hopsim::runProgram(
        {.identity = {.name = "hopsim-static",
                      .accessPoint = false,
                      .helpNote = "This reduced build offers operations 1 to 7 only."},
         .operations = {},
         .hyperbolicIndex = hopsim::HyperbolicIndex::any},
        argc, argv);
}
