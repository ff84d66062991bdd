// The operations of the full build: code creation (0) and the access point
// (8), with the access point's menus.
#include "dialogue.h"
#include "drivers.h"
#include "hopcode.h"
#include "menu.h"

namespace hopsim {

namespace {

// Access point sub-operations.
constexpr int pSC_SUBCH = 1;
constexpr int pSC_STAT = 2;

const char* const apHopsPrompt =
    "Insert the number of hops available, this is also the length of the sequence: ";

void menu_ap() {
    lineBreaks();
    line("1) Generate PSC code subchannel.");
    line("2) PSC statistics.");
    lineBreaks();
}

// The entries keep the numbers of the main family menu, hence the jump from 1 to 4; accessPoint
// compares the reply with the same hCC_FAMILY and hCCX_FAMILY constants.
void menu_psc_subch() {
    lineBreaks();
    line("1) Hyperbolic Congruence Code.");
    line("4) Hyperbolic Congruence Extended Code.");
    lineBreaks();
}

void createCode() {
    // The drivers go by position: hcc, pn, pnf, hccx, hccsx. The first three take two ints each,
    // so swapping two of them would still compile.
    onOneCode("Choose the family: ", {hyperHopCodeCreate, pseudoHopCode, pseudoFHopCode,
                                      hyperExtHopCode, hyperSExtHopCode});
}

// The code question of the access point: line breaks come before the reply
// is read too.
int askPscCode() {
    menu_psc_subch();
    return ask("Select the code to be used as PSC: ", {.breaksBeforeReply = 2});
}

// A reply that matches no branch, at either level, returns without running anything or writing a
// message.
void accessPoint() {
    lineBreaks();
    menu_ap();
    lineBreaks();
    const int subOperation = ask(optionPrompt);
    const char* const unitsPrompt =
        "How many sequence length units do you want the period of repetition to be long? ";
    const char* const periodsPrompt = "How many periods do you want to observe? ";
    if (subOperation == pSC_SUBCH) {
        const int code = askPscCode();
        if (code == hCC_FAMILY) {
            // Each reply gets its own variable because C++ leaves the order of evaluating call
            // arguments open, and the questions must come in a fixed order.
            const int hops = ask(apHopsPrompt);
            const int index = ask(indexPrompt);
            // With 3 units and 2 periods, each code period is followed by 2 silent ones, so the
            // channel spans 6 code periods.
            const int units = ask(unitsPrompt);
            const int periods = ask(periodsPrompt);
            hccPscTx(hops, index, units, periods);
        } else if (code == hCCX_FAMILY) {
            const int hops = ask(apHopsPrompt);
            const int multiplicity = ask(multiplicityPrompt);
            const int index = ask(indexPrompt);
            const int units = ask(unitsPrompt);
            const int periods = ask(periodsPrompt);
            hccxPscTx(hops, multiplicity, index, units, periods);
        }
    } else if (subOperation == pSC_STAT) {
        const int code = askPscCode();
        if (code == hCC_FAMILY) {
            put("Not implemented yet!");
        } else if (code == hCCX_FAMILY) {
            const int hops = ask(apHopsPrompt);
            const int multiplicity = ask(multiplicityPrompt);
            hccxPscStat(hops, multiplicity);
        }
    }
}
}  // namespace

// operate offers entries 0 and 8 only where these pointers are set.
ExtraOperations fullOperations() { return {.createCode = createCode, .accessPoint = accessPoint}; }

}  // namespace hopsim
