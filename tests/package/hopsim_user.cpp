// A program of one's own over the installed library: it silences the trace,
// turns a code into a sampled signal, counts the hits of two codes, and
// handles a refusal itself instead of ending like the console.
#include <iostream>
#include <memory>
#include <sstream>

#include "hitmatrix.h"
#include "hopcode.h"
#include "monocycles.h"
#include "signalstxrx.h"

int main() {
    std::ostringstream trace;
    const hopsim::TraceRedirect redirect(&trace);

    const HyperHopCode code(4, 1);
    const std::unique_ptr<THSequence> chips(code.giveTHSequence());
    const Monocycle pulse(3, -0.375f, 0.375f);
    const std::unique_ptr<THSequence> signal(generateSignal(*chips, pulse));
    std::cout << "samples " << signal->tellLength() << std::endl;

    const std::unique_ptr<HitStat> stat(computeStats(code, HyperHopCode(4, 2)));
    std::cout << "maximum " << stat->tellMaximum() << std::endl;  // two codes meet twice at most

    try {
        const HyperHopCode none(6, 1);
        std::cout << "a code of period 6 was built" << std::endl;
    } catch (const hopsim::Failure& failure) {
        std::cout << "refused, explained on the console: "
                  << (failure.kind() == hopsim::Failure::Kind::explainedRefusal) << std::endl;
    }
    std::cout << "trace " << (trace.str().find("HyperHopCode(4, 1)") != std::string::npos)
              << std::endl;
    return 0;
}
