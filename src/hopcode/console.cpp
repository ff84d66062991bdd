#include "console.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace hopsim {

void lineBreaks(int count) {
    std::ostream& out = traceOut();
    for (int i = 0; i < count; ++i) out << std::endl;
}

namespace {
bool fileLost = false;
}  // namespace

ScriptFile::ScriptFile(const std::string& name) : name(name), openError(0) {
    errno = 0;
    file.open(name, std::ios::out | std::ios::trunc);
    if (!file.is_open()) openError = errno != 0 ? errno : EIO;
}

ScriptFile::~ScriptFile() {
    // A failure that unwinds the stack has its own message and status.
    if (std::uncaught_exceptions() != 0) return;
    const char* reason = nullptr;
    if (openError != 0) {
        reason = std::strerror(openError);
    } else {
        file.close();
        if (file.fail()) reason = "the file could not be fully written";
    }
    if (reason == nullptr) return;
    fileLost = true;
    traceOut().flush();
    std::cerr << "hopsim: could not write " << name << ": " << reason << std::endl;
}

int runStatus() { return fileLost ? lostFileStatus : completedStatus; }

}  // namespace hopsim
