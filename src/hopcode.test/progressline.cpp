#include "progressline.h"

#include <unistd.h>

#include <iostream>

namespace hopsim {

namespace {
constexpr std::chrono::milliseconds redrawInterval{200};
}  // namespace

ProgressLine::ProgressLine(const char* what, Beside beside)
    : ProgressLine(
          std::cerr,
          isatty(STDERR_FILENO) == 1 && (beside == Beside::nothing || isatty(STDOUT_FILENO) != 1),
          what) {}

ProgressLine::ProgressLine(std::ostream& out, bool shown, const char* what)
    : out(out), shown(shown), what(what) {}

ProgressLine::~ProgressLine() {
    if (!drawn) return;
    out << '\r' << std::string(width, ' ') << '\r' << std::flush;
}

void ProgressLine::show(long long done, long long total) noexcept {
    if (!shown) return;
    // A line that cannot be drawn (no memory for its text) is left out: it
    // must never stop the work it reports on.
    try {
        draw(done, total);
    } catch (...) {
    }
}

void ProgressLine::draw(long long done, long long total) {
    // A thread that finds the line being drawn leaves it to the other.
    std::unique_lock<std::mutex> lock(drawing, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const auto now = std::chrono::steady_clock::now();
    const bool last = done >= total;
    if (drawn && !last && now - lastDrawn < redrawInterval) return;
    const long long percent = total > 0 ? done * 100 / total : 100;
    const std::string text = "hopsim: " + what + " " + std::to_string(done) + " of " +
                             std::to_string(total) + " (" + std::to_string(percent) + "%)";
    out << '\r' << text;
    // A shorter text than the last one leaves no stale characters behind.
    if (text.size() < width) out << std::string(width - text.size(), ' ');
    out << std::flush;
    if (text.size() > width) width = text.size();
    drawn = true;
    lastDrawn = now;
}

ProgressReport ProgressLine::report() {
    if (!shown) return {};
    return [this](long long done, long long total) { show(done, total); };
}

}  // namespace hopsim
