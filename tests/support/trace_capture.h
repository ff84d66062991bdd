// The trace of the library and the console in the tests.  The tests run with
// the trace sink silenced (quiet_trace.cpp); a test that checks what is
// written captures it with traceOf.
#ifndef HOPSIM_TRACE_CAPTURE_H
#define HOPSIM_TRACE_CAPTURE_H

#include <functional>
#include <sstream>
#include <string>

#include "trace.h"

// Everything f writes on the trace sink.
inline std::string traceOf(const std::function<void()>& f) {
    std::ostringstream out;
    const hopsim::TraceRedirect redirect(&out);
    f();
    return out.str();
}

#endif
