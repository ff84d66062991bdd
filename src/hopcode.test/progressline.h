// A progress line on the error stream while long work runs, so that a user
// at a terminal sees the run is alive.  Nothing at all is written when the
// error stream is no terminal: piped and redirected runs stay byte for byte
// as they were, and standard output is never touched.
#ifndef HOPSIM_PROGRESSLINE_H
#define HOPSIM_PROGRESSLINE_H

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>

#include "progress.h"

namespace hopsim {

class ProgressLine {
public:
    // Work that writes trace lines on standard output meanwhile.
    enum class Beside { nothing, traceLines };

    // Shown on the error stream when that is a terminal; beside trace lines
    // only when standard output is none, so the two never share a line of
    // one terminal (the trace lines tell that the run is alive there).
    explicit ProgressLine(const char* what, Beside beside = Beside::nothing);
    // Shown on out when shown is true (the tests' form).
    ProgressLine(std::ostream& out, bool shown, const char* what);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    // Erases the line, so that what the terminal shows next starts clean.
    ~ProgressLine();

    // done of total steps; redrawn at most a few times a second (the first
    // and the last step always), from any thread; never throws.
    void show(long long done, long long total) noexcept;
    // The report to hand to the modules; empty when nothing is shown.
    ProgressReport report();

private:
    void draw(long long done, long long total);

    std::ostream& out;
    bool shown;
    std::string what;
    std::mutex drawing;
    std::chrono::steady_clock::time_point lastDrawn;
    bool drawn = false;
    std::size_t width = 0;
};

}  // namespace hopsim

#endif
