// Scaffolding until the chip-sequence operations land: every entry refuses.
#include "drivers.h"
#include "hopcode.h"

namespace {
[[noreturn]] void unbuilt() { refuse("this operation is not built yet"); }
}  // namespace

void hyperHopCodeCreate(const int&, const int&) { unbuilt(); }
void hccPscTx(int, int, int, int) { unbuilt(); }
void hccxPscTx(int, int, int, int, int) { unbuilt(); }
void hccxPscStat(int, int) { unbuilt(); }
