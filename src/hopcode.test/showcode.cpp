// Build one code, show it, release it: nothing is computed, no file written.
#include "drivers.h"
#include "hopcode.h"

void pseudoHopCode(const int& period, const int& hops) {
    PNHopCode code(period, hops);
    code.print();
}

void pseudoFHopCode(const int& period, const int& hops) {
    PNFullHopCode code(period, hops);
    code.print();
}

void hyperExtHopCode(const int& multiplicity, const int& period, const int& index) {
    HyperExtHopCode code(multiplicity, period, index);
    code.print();
}

void hyperSExtHopCode(const int& multiplicity, const int& period, const int& index) {
    HyperSExtHopCode code(multiplicity, period, index);
    code.print();
}
