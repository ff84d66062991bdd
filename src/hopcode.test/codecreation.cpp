// Two neighbouring hyperbolic congruence codes, their chip sequences and every
// sequence operation once: sum, concatenation, reversal and correlation.
#include <memory>

#include "drivers.h"
#include "hopcode.h"
#include "options.h"

using hopsim::line;
using hopsim::lineBreaks;

void hyperHopCodeCreate(const int& period, const int& index) {
    line("hyperHopCodeCreate(", period, " ,", index, ")");
    // Both codes exist before anything is shown; locals end in reverse order,
    // the second code first.
    const hopsim::HyperbolicIndex rule = hopsim::programOptions().hyperbolicIndex;
    const HyperHopCode first(period, index, rule);
    const HyperHopCode second(period, index + 1, rule);

    first.print();
    const std::unique_ptr<THSequence> s1(first.giveTHSequence());
    s1->print();
    second.print();
    const std::unique_ptr<THSequence> s2(second.giveTHSequence());
    s2->print();

    (*s1 + *s2).print();
    *s1 << *s2;
    s1->print();
    s1->flip();
    s1->print();
    (*s1 * *s2).print();
    lineBreaks(3);
}
