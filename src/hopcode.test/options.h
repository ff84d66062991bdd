// The command line of the three programs: the few options beside the
// dialogue, in the GNU way.  Without arguments a run is the dialogue alone.
#ifndef HOPSIM_OPTIONS_H
#define HOPSIM_OPTIONS_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hopcode.h"

namespace hopsim {

// Where the access point's channel writes its script unless told otherwise.
inline constexpr const char* defaultAccessPointScript = "/root/access_point.m";

// What a program is, fixed where it is assembled: its name, and whether it
// has the access point (and so the option that moves its script).
struct ProgramIdentity {
    const char* name = "hopsim";
    bool accessPoint = true;
    // A line of its own in the help, after the description ("" for none).
    const char* helpNote = "";
};

// What the command line chose for the run.
struct ProgramOptions {
    std::string accessPointScript = defaultAccessPointScript;
    // The file a table or sweep keeps its finished figures in, to resume from.
    std::optional<std::string> checkpoint;
    // The program's rule for the index of a hyperbolic congruence code the
    // dialogue asks for (not an option: fixed where the program is assembled).
    HyperbolicIndex hyperbolicIndex = HyperbolicIndex::checked;
};

// What the command line asks for: a run of the dialogue with these options,
// or, once the help, the version or a refusal is written, the end of the run
// with endStatus.
struct CommandLine {
    ProgramOptions options;
    std::optional<int> endStatus;
};

// Reads the arguments after the program's name.  --help and --version write
// to out and end with status 0; an option that is unknown, lacks its value or
// takes none, or an argument that is no option, is named on err with the
// usage line and ends with status 2.
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const ProgramIdentity& program, std::ostream& out, std::ostream& err);

// The options of this run, for the drivers that take one.
const ProgramOptions& programOptions();
void setProgramOptions(ProgramOptions options);

}  // namespace hopsim

#endif
