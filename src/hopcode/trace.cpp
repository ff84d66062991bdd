#include "trace.h"

#include <iostream>

namespace hopsim {

namespace {

std::ostream* sink = &std::cout;

// A stream without a buffer: every write fails quietly and nothing is kept.
std::ostream& discarded() {
    static std::ostream nowhere(nullptr);
    return nowhere;
}

}  // namespace

std::ostream& traceOut() { return sink != nullptr ? *sink : discarded(); }

std::ostream* traceSink() { return sink; }

void setTraceOut(std::ostream* newSink) { sink = newSink; }

}  // namespace hopsim
