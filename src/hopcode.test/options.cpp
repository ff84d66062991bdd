/*
 * Turns the program's arguments into either the options of a run or an exit status that ends it.
 * One table drives both the lookup and the help text, so an option the program lacks is missing
 * from both. Parsing writes its messages to the streams it is given and returns a value; it
 * changes no shared state. The caller stores the chosen options through setProgramOptions before
 * the operation starts, and the drivers read them back through programOptions.
 */
#include "options.h"

#include <utility>

#include "exitstatus.h"
#include "version.h"

namespace hopsim {

namespace {

ProgramOptions currentOptions;

// An option of the command line and the text the help gives it.
struct OptionEntry {
    const char* name;
    const char* value;  // the value's name, nullptr for an option without one
    const char* help;
    bool accessPointOnly;
};

// A new entry also needs its own branch at the end of parseCommandLine, where any name not tested
// before is stored as the checkpoint.
constexpr OptionEntry optionTable[] = {
    {"--access-point-script", "PATH",
     "write the access point's channel script to\n"
     "PATH instead of /root/access_point.m",
     true},
    {"--checkpoint", "FILE",
     "save the finished figures of a table or sweep\n"
     "in FILE, and resume from them",
     false},
    {"--help", nullptr, "display this help and exit", false},
    {"--version", nullptr, "output version information and exit", false},
};

// Names must match in full, so an abbreviation such as --check gives nullptr.
const OptionEntry* findOption(const std::string& name, const ProgramIdentity& program) {
    for (const OptionEntry& entry : optionTable) {
        if (entry.accessPointOnly && !program.accessPoint) continue;
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

// Where the options' help starts on its lines.
constexpr std::size_t helpColumn = 34;

void writeUsage(std::ostream& out, const ProgramIdentity& program) {
    out << "Usage: " << program.name << " [OPTION]...\n";
}

void writeHelp(std::ostream& out, const ProgramIdentity& program) {
    writeUsage(out, program);
    out << "Simulate the time-hopping codes of impulse-radio systems: choose an operation\n"
           "from the menu, answer its questions on standard input, and read the results\n"
           "on standard output and in the script files the operation writes.\n";
    if (*program.helpNote != '\0') out << program.helpNote << '\n';
    out << '\n';
    for (const OptionEntry& entry : optionTable) {
        if (entry.accessPointOnly && !program.accessPoint) continue;
        std::string name = entry.name;
        if (entry.value != nullptr) name = name + "=" + entry.value;
        const bool shortForm = name == "--help";
        std::string column = (shortForm ? "  -h, " : "      ") + name;
        // Pads to the help column, but would also cut a longer text. The longest entry,
        // "--access-point-script=PATH", takes 6 + 26 = 32 of the 34 characters.
        column.resize(helpColumn, ' ');
        out << column;
        // The help's further lines start in the same column.
        for (const char* c = entry.help; *c != '\0'; ++c) {
            out << *c;
            if (*c == '\n') out << std::string(helpColumn, ' ');
        }
        out << '\n';
    }
    out << "\n"
           "Exit status: 0 after a completed operation or a menu choice that is not\n"
           "supported; 1 when a period has no full hyperbolic congruence code; 2 when a\n"
           "reply or a value is refused, a condition fails, memory runs out, or an option\n"
           "is not known; 3 when a script file or the console output was lost.\n";
    out.flush();
}

void writeVersion(std::ostream& out, const ProgramIdentity& program) {
    const std::string name = program.name;
    out << name;
    if (name != "hopsim") out << " (hopsim)";
    out << ' ' << programVersion << '\n';
    out.flush();
}

CommandLine refused(std::ostream& err, const ProgramIdentity& program, const std::string& why) {
    err << program.name << ": " << why << '\n';
    writeUsage(err, program);
    err << "Try '" << program.name << " --help' for more information.\n";
    err.flush();
    return {.options = {}, .endStatus = usageStatus};
}

}  // namespace

// Arguments are taken from left to right and the first one that ends the run wins: "--help
// --bogus" writes the help, "--bogus --help" is refused. When an option is repeated, its last
// value stays.
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const ProgramIdentity& program, std::ostream& out, std::ostream& err) {
    CommandLine line;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (argument == "-h") {
            writeHelp(out, program);
            return {.options = {}, .endStatus = completedStatus};
        }
        // The size test also sends a bare "--" here. It and "-x" are named as options, while "-",
        // an empty argument and "file" are named as unexpected arguments.
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            if (argument.size() > 1 && argument[0] == '-') {
                return refused(err, program, "unrecognized option '" + argument + "'");
            }
            return refused(err, program, "unexpected argument '" + argument + "'");
        }
        const std::size_t equals = argument.find('=');
        // Without '=' the position is npos and the name is the whole argument. Only the first '='
        // splits, so "--checkpoint=a=b" gives the value "a=b".
        const std::string name = argument.substr(0, equals);
        const OptionEntry* const entry = findOption(name, program);
        if (entry == nullptr) return refused(err, program, "unrecognized option '" + name + "'");
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            if (entry->value == nullptr) {
                return refused(err, program, "option '" + name + "' doesn't allow an argument");
            }
            value = argument.substr(equals + 1);
        } else if (entry->value != nullptr) {
            if (k + 1 == arguments.size()) {
                return refused(err, program, "option '" + name + "' requires an argument");
            }
            // The next argument is taken whatever it looks like, and the loop then skips it:
            // "--checkpoint --help" names a file "--help".
            value = arguments[++k];
        }
        // Catches both "--checkpoint=" and a separate empty argument.
        if (value && value->empty()) {
            return refused(err, program, "option '" + name + "' requires a non-empty argument");
        }
        if (name == "--help") {
            writeHelp(out, program);
            return {.options = {}, .endStatus = completedStatus};
        }
        if (name == "--version") {
            writeVersion(out, program);
            return {.options = {}, .endStatus = completedStatus};
        }
        if (name == "--access-point-script") {
            // The value is set here, since the table gives both remaining options a value name and
            // a missing value was refused above.
            line.options.accessPointScript = *value;
        } else {
            line.options.checkpoint = *value;
        }
    }
    // An empty endStatus tells the caller to go on with the dialogue.
    return line;
}

const ProgramOptions& programOptions() { return currentOptions; }

void setProgramOptions(ProgramOptions options) { currentOptions = std::move(options); }

}  // namespace hopsim
