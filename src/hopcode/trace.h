// The sink of the library's console output: the trace lines of the
// constructors and destructors, the code and sequence dumps, the reports and
// the progress lines.  It defaults to standard output, so the console program
// writes exactly what it always wrote; another client redirects or silences it.
// The sink is one per process and is not switched while a computation runs.
#ifndef HOPSIM_TRACE_H
#define HOPSIM_TRACE_H

#include <ostream>

namespace hopsim {

// The stream to write on: the sink set last, std::cout by default, or a
// stream that discards everything while the sink is silenced.
std::ostream& traceOut();

// The sink set last; nullptr while silenced.
std::ostream* traceSink();

// Writes the trace on *sink from now on; nullptr silences it.
void setTraceOut(std::ostream* sink);

// Sets a sink for the lifetime of the object and restores the previous one.
class TraceRedirect {
public:
    explicit TraceRedirect(std::ostream* sink) : previous(traceSink()) { setTraceOut(sink); }
    TraceRedirect(const TraceRedirect&) = delete;
    TraceRedirect& operator=(const TraceRedirect&) = delete;
    ~TraceRedirect() { setTraceOut(previous); }

private:
    std::ostream* previous;
};

}  // namespace hopsim

#endif
