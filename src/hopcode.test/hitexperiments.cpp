// Hit matrices within one family: a code against itself, or two codes.
#include <tuple>

#include "drivers.h"
#include "experiments.h"
#include "options.h"

using hopsim::reportHits;

namespace {

// One object stands on both sides of the matrix, so a pseudo random code is compared with itself
// and not with a second draw.
template <class Code, class... Arguments>
void autoHits(const Arguments&... arguments) {
    Code code(arguments...);
    code.print();
    reportHits(code, code);
}

// Both codes are built and shown before the matrix; the second is destroyed
// first.
template <class Code, class Arguments>
void crossHits(const Arguments& first, const Arguments& second) {
    // make_from_tuple unpacks the tuple into the constructor's arguments. The first code is
    // complete and printed before the second is built, which fixes the order of the generator's
    // draws and of the console output.
    Code codeA = std::make_from_tuple<Code>(first);
    codeA.print();
    Code codeB = std::make_from_tuple<Code>(second);
    codeB.print();
    reportHits(codeA, codeB);
}

}  // namespace

void hyperHopCodeAuto(const int& period, const int& index) {
    autoHits<HyperHopCode>(period, index, hopsim::programOptions().hyperbolicIndex);
}

void hyperHopCodeCross(const int& period, const int& index1, const int& index2) {
    // std::tie binds only to named objects, so the option is copied into a local first; both
    // tuples refer to it and to the parameters, which outlive the call.
    const hopsim::HyperbolicIndex rule = hopsim::programOptions().hyperbolicIndex;
    crossHits<HyperHopCode>(std::tie(period, index1, rule), std::tie(period, index2, rule));
}

void pseudoHopCodeAuto(const int& period, const int& hops) { autoHits<PNHopCode>(period, hops); }

// The second code takes the generator's next draws, so the two differ.
void pseudoHopCodeCross(const int& period, const int& hops) {
    crossHits<PNHopCode>(std::tie(period, hops), std::tie(period, hops));
}

void pseudoFHopCodeAuto(const int& period, const int& hops) {
    autoHits<PNFullHopCode>(period, hops);
}

void pseudoFHopCodeCross(const int& period, const int& hops) {
    crossHits<PNFullHopCode>(std::tie(period, hops), std::tie(period, hops));
}

void hyperExtHopCodeAuto(const int& multiplicity, const int& period, const int& index) {
    // Multiplicity goes before period in the constructor call; both are plain ints, so a swap
    // would compile and build another code.
    autoHits<HyperExtHopCode>(multiplicity, period, index);
}

void hyperExtHopCodeCross(const int& multiplicity, const int& period, const int& index1,
                          const int& index2) {
    // Multiplicity and period are shared, so only the family index can tell the two codes apart.
    crossHits<HyperExtHopCode>(std::tie(multiplicity, period, index1),
                               std::tie(multiplicity, period, index2));
}

void hyperSExtHopCodeAuto(const int& multiplicity, const int& period, const int& index) {
    autoHits<HyperSExtHopCode>(multiplicity, period, index);
}

void hyperSExtHopCodeCross(const int& multiplicity, const int& period, const int& index1,
                           const int& index2) {
    crossHits<HyperSExtHopCode>(std::tie(multiplicity, period, index1),
                                std::tie(multiplicity, period, index2));
}
