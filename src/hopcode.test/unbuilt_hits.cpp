// Scaffolding until the hit experiments land: every entry refuses.
#include "drivers.h"
#include "hopcode.h"

namespace {
// The attribute promises that control never comes back, so `refuse` must leave by throwing or by
// ending the program; returning from here would be undefined behaviour.
[[noreturn]] void unbuilt() { refuse("this operation is not built yet"); }
}  // namespace

// The parameters have no names because the refusal comes before any argument is looked at,
// whatever its value.
void hyperHopCodeAuto(const int&, const int&) { unbuilt(); }
void hyperHopCodeCross(const int&, const int&, const int&) { unbuilt(); }
void pseudoHopCodeAuto(const int&, const int&) { unbuilt(); }
void pseudoHopCodeCross(const int&, const int&) { unbuilt(); }
void pseudoFHopCodeAuto(const int&, const int&) { unbuilt(); }
void pseudoFHopCodeCross(const int&, const int&) { unbuilt(); }
void hyperExtHopCodeAuto(const int&, const int&, const int&) { unbuilt(); }
void hyperExtHopCodeCross(const int&, const int&, const int&, const int&) { unbuilt(); }
void hyperSExtHopCodeAuto(const int&, const int&, const int&) { unbuilt(); }
void hyperSExtHopCodeCross(const int&, const int&, const int&, const int&) { unbuilt(); }
void hyperHopCodeStats(const int&) { unbuilt(); }
void hyperExtHopCodeStats(const int&, const int&) { unbuilt(); }
void pseudoHopCodeStats(const int&, const int&, const int&) { unbuilt(); }
void pseudoFHopCodeStats(const int&, const int&, const int&) { unbuilt(); }
void ethHopCodeCross(const int&, const int&, const int&) { unbuilt(); }
void ethHopCodeStats(const int&, const int&, const int&) { unbuilt(); }
// sweeps.cpp defines this function and the next with the same signatures, so a program can link
// only one of the two files; both together would give duplicate definitions.
void hyperNhStats(const int&, const int&) { unbuilt(); }
void hyperExtNpStats(const int&, const int&) { unbuilt(); }
