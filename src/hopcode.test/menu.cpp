// The menu: one operation per run, its questions, its few checks, and the
// one driver call.
#include "menu.h"

#include <csignal>
#include <string>

#include "dialogue.h"
#include "drivers.h"
#include "hopcode.h"
#include "sizes.h"

namespace hopsim {

namespace {

// Operations of the menu.
constexpr int cREATE_CODE = 0;
// These are the numbers the user types, so each must agree with the text menu_operations prints
// for it.
constexpr int aUTO_HIT = 1;
constexpr int cROSS_HIT_OMO = 2;
constexpr int cROSS_HIT_ETH = 3;
constexpr int sTATISTICS_OMO = 4;
constexpr int sTATISTICS_ETH = 5;
constexpr int hCC_NH_STAT = 6;
constexpr int hCCX_NP_STAT = 7;
constexpr int aCCESS_POINT = 8;

// Named as the place of the check in every range question, whichever function asks it.
const char* const mainFunction = "int main()";

const char* const hccPeriodPrompt =
    "Insert the period of the code (this is also equal to the number of hops): ";
const char* const basePeriodPrompt =
    "Insert the period of the base code (this is also equal to the number of hops): ";
const char* const periodPrompt = "Insert the period of the code: ";
const char* const hopsPrompt = "Insert the number of hops allowed: ";
const char* const familyPrompt = "Choose the family you want to operate in: ";

void notSupported() {
    line("Not supported yet!");
    lineBreaks();
}

// The form of a question whose reply must lie in 1 ... last.
QuestionForm fromOneTo(long long last, const char* condition) {
    // condition is only text; choice1, choice2 and the like are no variables of this code. The
    // limit handed over for the test is last, so the two must be kept in step.
    return {.check = replyFromOneTo(last, condition, consoleModule, mainFunction)};
}

// A range question's prompt: the range and " : " follow the text.
std::string rangePrompt(const char* text, int range) {
    return text + std::to_string(range) + " : ";
}

// R = P / M of the extended family's range questions.  A multiplicity of 0
// cannot divide; a negative one gives a range below 1, which the range check
// that follows refuses, except for P = INT_MIN and M = -1, whose quotient
// leaves the int range.
int indexRange(int period, int multiplicity) {
    // Must come before the division, which is undefined for 0. Division cuts toward zero: period
    // 11 and multiplicity 3 give the range 1...3. Dividing as long long keeps INT_MIN / -1
    // defined, at 2147483648, for requireInt to judge.
    if (multiplicity == 0) refuse("the multiplicity must not be 0");
    return requireInt(
        static_cast<long long>(period) / multiplicity,
        "the family index range " + std::to_string(period) + " / " + std::to_string(multiplicity));
}

void menu_operations(const ExtraOperations& extra) {
    lineBreaks(3);
    // Shown only when the program supplies the operation; operate applies the same test to the
    // reply, so menu and behaviour agree.
    if (extra.createCode != nullptr) {
        line("0) Create a code and show it.");
        lineBreaks();
    }
    line("1) Calculate the auto-hit matrix of a code in a precise family.");
    lineBreaks();
    line("2) Calculate the cross-hit matrix of 2 codes in a precise family.");
    line("3) Calculate the cross-hit matrix of 2 codes in different families.");
    lineBreaks();
    line("4) Calculate the auto-hit and cross-hit statistics in a precise code family.");
    line("5) Calculate the auto-hit and cross-hit statistics between 2 code families.");
    line("6) HCC statistics as a function of nh.");
    line("7) HCCX statistics as a function of multiplicity with nh given.");
    lineBreaks();
    if (extra.accessPoint != nullptr) {
        line("8) Access Point.");
        lineBreaks();
    }
}

void menu_families() {
    lineBreaks();
    line("1) Hyperbolic Congruence Codes.");
    line("2) Pseudo Random Codes.");
    line("3) Pseudo Random Full Codes.");
    line("4) Hyperbolic Congruence Extended Codes.");
    line("5) Hyperbolic Congruence Shift Extended Codes.");
}

// The family menu as every operation introduces it, then the first question.
int askFamily(const char* prompt) {
    lineBreaks();
    menu_families();
    lineBreaks(2);
    return ask(prompt);
}

// The answers that name one code of a family: creating a code and its
// auto-hit matrix ask the same questions.  family is 0 when the family chosen
// is not supported (the refusal is written already).
struct OneCode {
    int family;
    int period;
    // Asked only for the two pseudo random families.
    int hops;
    // Asked only for the two extended families.
    int multiplicity;
    int index;
};

OneCode askOneCode(const char* familyQuestion) {
    // The empty braces set every field to 0, so an answer the chosen family does not need reads as
    // 0 and not as an indeterminate value.
    OneCode code{};
    code.family = askFamily(familyQuestion);
    switch (code.family) {
    case hCC_FAMILY:
        code.period = ask(hccPeriodPrompt);
        code.index = ask(indexPrompt);
        break;
    case pN_FAMILY:
    case pNF_FAMILY:
        code.period = ask(periodPrompt);
        code.hops = ask(hopsPrompt);
        break;
    case hCCX_FAMILY: {
        code.period = ask(basePeriodPrompt);
        code.multiplicity = ask(multiplicityPrompt);
        // Period and multiplicity must both be known before the index is asked, because the prompt
        // shows the range: 11 and 3 lead to "1...3 : ", and a reply of 4 is outside it.
        const int range = indexRange(code.period, code.multiplicity);
        code.index = ask(rangePrompt("Insert the family index in the range 1...", range),
                         fromOneTo(range, "choice2>0 && choice2<=range"));
        break;
    }
    case hCCSX_FAMILY:
        // Here the index comes before the multiplicity, the reverse of the case above, and the
        // prompt shows no range. Replies fed from a file depend on this order.
        code.period = ask(basePeriodPrompt);
        code.index = ask(indexPrompt);
        code.multiplicity = ask(multiplicityPrompt);
        break;
    default:
        notSupported();
        // Makes the switch in onOneCode match no case, so no driver runs after the message.
        code.family = 0;
    }
    return code;
}

}  // namespace

// Asks for one code and calls the driver of its family.
void onOneCode(const char* familyQuestion, const OneCodeDrivers& drivers) {
    const OneCode code = askOneCode(familyQuestion);
    switch (code.family) {
    case hCC_FAMILY:
        drivers.hcc(code.period, code.index);
        break;
    case pN_FAMILY:
        drivers.pn(code.period, code.hops);
        break;
    case pNF_FAMILY:
        drivers.pnf(code.period, code.hops);
        break;
    case hCCX_FAMILY:
        // The extended drivers take the multiplicity first, although the period is asked first.
        drivers.hccx(code.multiplicity, code.period, code.index);
        break;
    case hCCSX_FAMILY:
        drivers.hccsx(code.multiplicity, code.period, code.index);
        break;
    }
}

namespace {

void autoHit() {
    onOneCode(familyPrompt, {hyperHopCodeAuto, pseudoHopCodeAuto, pseudoFHopCodeAuto,
                             hyperExtHopCodeAuto, hyperSExtHopCodeAuto});
}

// Asks everything a pair of codes needs, then makes one driver call. The two codes share period,
// hops and multiplicity, so only the family index is asked twice; the pseudo random families have
// no index and ask nothing per code.
void crossHitOneFamily() {
    const int family = askFamily(familyPrompt);
    switch (family) {
    case hCC_FAMILY: {
        const int period =
            ask("Insert the period of the codes (this is also equal to the number of hops): ");
        const int index1 = ask("Insert the family index for the first code: ");
        const int index2 = ask("Insert the family index for the second code: ");
        hyperHopCodeCross(period, index1, index2);
        break;
    }
    case pN_FAMILY:
    case pNF_FAMILY: {
        const int period = ask(periodPrompt);
        const int hops = ask(hopsPrompt);
        // The two pseudo random families share their questions and part only at the driver.
        if (family == pN_FAMILY) {
            pseudoHopCodeCross(period, hops);
        } else {
            pseudoFHopCodeCross(period, hops);
        }
        break;
    }
    case hCCX_FAMILY: {
        const int period = ask(basePeriodPrompt);
        const int multiplicity = ask(multiplicityPrompt);
        const int range = indexRange(period, multiplicity);
        // The two range questions share their line breaks, after the second.
        QuestionForm first = fromOneTo(range, "choice2>0 && choice2<=range");
        first.breaksAfterReply = 0;
        const int index1 =
            ask(rangePrompt("Insert the family index of the first code in the range 1...", range),
                first);
        // The same range holds for both indices, but the condition text names choice3 here, which
        // tells the second reply from the first.
        const int index2 =
            ask(rangePrompt("Insert the family index of the second code in the range 1...", range),
                fromOneTo(range, "choice3>0 && choice3<=range"));
        hyperExtHopCodeCross(multiplicity, period, index1, index2);
        break;
    }
    case hCCSX_FAMILY: {
        const int period = ask(basePeriodPrompt);
        // Multiplicity and both indices are bounded by the period itself and not by a quotient:
        // with period 7 the range of each is 1 to 7. A period below 1 leaves the range empty. The
        // condition texts call the period choice1.
        const int multiplicity =
            ask(multiplicityPrompt, fromOneTo(period, "choice>0 && choice<=choice1"));
        const int index1 = ask("Insert the family index of the first code: ",
                               fromOneTo(period, "choice2>0 && choice2<=choice1"));
        const int index2 = ask("Insert the family index of the second code: ",
                               fromOneTo(period, "choice3>0 && choice3<=choice1"));
        hyperSExtHopCodeCross(multiplicity, period, index1, index2);
        break;
    }
    default:
        notSupported();
    }
}

struct TwoFamilies {
    int family1;
    int family2;
    int hops;
};

// The three questions of the experiments between two families.
TwoFamilies askTwoFamilies() {
    TwoFamilies answers{};
    // Only this question is preceded by the family menu; the second relies on the same list still
    // being in view. The drivers get both numbers as typed.
    answers.family1 = askFamily("Choose the first code family you want to operate in: ");
    answers.family2 = ask("Choose the second code family you want to operate in: ");
    answers.hops = ask("Insert the number of hops allowed for both codes: ");
    return answers;
}

// The shift extended family has no case here, so choosing it ends in the "not supported" message
// like an unknown number.
void statisticsOneFamily() {
    const int family = askFamily(familyPrompt);
    switch (family) {
    case hCC_FAMILY: {
        const int period = ask(hccPeriodPrompt);
        hyperHopCodeStats(period);
        break;
    }
    case pN_FAMILY:
    case pNF_FAMILY: {
        const int period = ask("Insert the period of the Pseudo Random code: ");
        const int hops = ask("Insert the number of hops of the Pseudo Random code: ");
        // Asked last but passed first: all three are plain ints, so the compiler would not catch a
        // changed order.
        const int codes = ask("Insert the number of codes to investigate: ");
        if (family == pN_FAMILY) {
            pseudoHopCodeStats(codes, period, hops);
        } else {
            pseudoFHopCodeStats(codes, period, hops);
        }
        break;
    }
    case hCCX_FAMILY: {
        const int period = ask(basePeriodPrompt);
        const int multiplicity = ask(multiplicityPrompt);
        hyperExtHopCodeStats(multiplicity, period);
        break;
    }
    default:
        notSupported();
    }
}

// The sweeps' questions: a single line break after the reply.
int askWithOneBreak(const char* prompt) { return ask(prompt, {.breaksAfterReply = 1}); }

}  // namespace

// Runs one operation and returns; there is no loop back to the menu. The two optional operations
// are tried first and return at once, so the switch below sees only the built-in numbers and those
// to be refused.
void operate(const ExtraOperations& extra) {
    // With SIGHUP ignored, a long run goes on when its terminal closes. A failure to set this is
    // only reported, and the menu still appears.
    if (std::signal(SIGHUP, SIG_IGN) == SIG_ERR) line("Error in signal");
    menu_operations(extra);
    lineBreaks();
    const int option = ask(optionPrompt);
    // An operation this program does not offer is not supported, like any
    // number off the menu.
    if (option == cREATE_CODE && extra.createCode != nullptr) {
        extra.createCode();
        return;
    }
    if (option == aCCESS_POINT && extra.accessPoint != nullptr) {
        extra.accessPoint();
        return;
    }
    switch (option) {
    case aUTO_HIT:
        autoHit();
        break;
    case cROSS_HIT_OMO:
        crossHitOneFamily();
        break;
    case cROSS_HIT_ETH: {
        const TwoFamilies answers = askTwoFamilies();
        ethHopCodeCross(answers.family1, answers.family2, answers.hops);
        break;
    }
    case sTATISTICS_OMO:
        statisticsOneFamily();
        break;
    case sTATISTICS_ETH: {
        const TwoFamilies answers = askTwoFamilies();
        // Hops come first here but last in ethHopCodeCross. Every argument is an int, so a call
        // copied from one to the other would compile with the answers mixed up.
        ethHopCodeStats(answers.hops, answers.family1, answers.family2);
        break;
    }
    case hCC_NH_STAT: {
        // Separate statements keep the question for the left limit ahead of the one for the right.
        const int left = askWithOneBreak("Insert left limit: ");
        const int right = askWithOneBreak("Insert right limit: ");
        hyperNhStats(left, right);
        break;
    }
    case hCCX_NP_STAT: {
        const int hops = askWithOneBreak(hopsPrompt);
        const int maxMultiplicity = askWithOneBreak("Insert the maximum multiplicity: ");
        hyperExtNpStats(hops, maxMultiplicity);
        break;
    }
    default:
        notSupported();
    }
}

}  // namespace hopsim
