// A program of the user's own, linked against the object modules: the chip
// sequence of a code turned into a sampled signal.
#include <iostream>
#include <memory>

#include "hopcode.h"
#include "monocycles.h"
#include "signalstxrx.h"

int main() {
    const HyperHopCode code(4, 1);
    const std::unique_ptr<THSequence> chips(code.giveTHSequence());
    const Monocycle pulse(3, -0.375f, 0.375f);
    const std::unique_ptr<THSequence> signal(generateSignal(*chips, pulse));
    std::cout << "chips " << chips->tellLength() << ", samples " << signal->tellLength()
              << ", pulses " << signal->tellNonZeroCount() << ", peak " << signal->tellMaximum()
              << std::endl;
    return 0;
}
