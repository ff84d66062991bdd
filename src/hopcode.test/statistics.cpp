// Statistics over every ordered pair of one family, and the experiments
// between two families.
#include <string>

#include "dialogue.h"
#include "drivers.h"
#include "experiments.h"
#include "options.h"

using hopsim::announceCalculating;
using hopsim::announceCreating;
using hopsim::ask;
using hopsim::check;
using hopsim::CodeHandle;
using hopsim::consoleModule;
using hopsim::line;
using hopsim::lineBreaks;
using hopsim::newCode;
using hopsim::QuestionForm;
using hopsim::refuse;
using hopsim::releaseInOrder;
using hopsim::requireAffordableCodes;

namespace {

const char* const crossFunction = "void ethHopCodeCross(const int &, const int &, const int &)";
const char* const statsFunction = "void ethHopCodeStats(const int &, const int &, const int &)";

// Fills every cell of the table with the figures of (row code i, column
// code j), sets the three averages over all pairs and writes the reports.
// A process of a job that does not report the table (it computes pieces for
// the one that does) keeps no figure and writes no report: its output goes
// nowhere, and its memory holds its share of the table alone.
void tabulate(HitStatistics& table, const std::vector<CodeHandle>& rowCodes,
              const std::vector<CodeHandle>& columnCodes) {
    const std::size_t columns = columnCodes.size();
    const bool reports = hopsim::tableShare().reports();
    const hopsim::FigureSums sums = hopsim::sumsOfEveryPair(
        rowCodes, columnCodes, [&](int i, int j, const hopsim::PairFigures& figures) {
            if (reports) {
                table.stats[static_cast<std::size_t>(i) * columns + j] =
                    hopsim::hitkernel::statOf(figures);
            }
        });
    if (!reports) return;
    sums.setAveragesOf(table);
    lineBreaks();
    table.print();
    table.printMax();
    table.printSubMax();
    table.printMean();
    table.print("./hstat.m");
}

// One family against itself: code i is build(i); named tables carry the
// family index i + 1 on row and column i, set before the code is built.
template <class Build>
void familyStatistics(int codes, long long columns, int family, bool named, bool shown,
                      Build build) {
    hopsim::requireAffordableTable(codes, columns);
    HitStatistics table(codes, family, codes, family);
    std::vector<CodeHandle> familyCodes;
    familyCodes.reserve(static_cast<std::size_t>(codes));
    announceCreating();
    for (int i = 0; i < codes; ++i) {
        if (named) table.setParameter(i, i + 1, bOTH);
        familyCodes.push_back(build(i));
        if (shown) familyCodes.back()->print();
    }
    announceCalculating();
    tabulate(table, familyCodes, familyCodes);
    releaseInOrder(familyCodes);
}

// A table needs one code at least: the reports cannot show an empty one, and
// its averages would be 0/0.
void requireCodes(bool some, const std::string& why) {
    if (!some) refuse("no code to compare: " + why);
}

}  // namespace

void hyperHopCodeStats(const int& period) {
    requireCodes(period >= 1, "the period is " + std::to_string(period));
    familyStatistics(period, period, hCC_FAMILY, true, false,
                     [&](int i) { return newCode<HyperHopCode>(period, i + 1); });
}

void hyperExtHopCodeStats(const int& multiplicity, const int& period) {
    requireCodes(period >= 1, "the base period is " + std::to_string(period));
    requireCodes(multiplicity >= 1 && multiplicity <= period,
                 "the multiplicity " + std::to_string(multiplicity) + " is not in the range 1..." +
                     std::to_string(period));
    familyStatistics(period / multiplicity, static_cast<long long>(multiplicity) * period,
                     hCCX_FAMILY, true, true,
                     [&](int i) { return newCode<HyperExtHopCode>(multiplicity, period, i + 1); });
}

void pseudoHopCodeStats(const int& codes, const int& period, const int& hops) {
    requireCodes(period >= 1, "the period is " + std::to_string(period));
    requireCodes(codes >= 1, "the number of codes is " + std::to_string(codes));
    familyStatistics(codes, period, pN_FAMILY, false, true,
                     [&](int) { return newCode<PNHopCode>(period, hops); });
}

void pseudoFHopCodeStats(const int& codes, const int& period, const int& hops) {
    requireCodes(period >= 1, "the period is " + std::to_string(period));
    requireCodes(codes >= 1, "the number of codes is " + std::to_string(codes));
    familyStatistics(codes, period, pNF_FAMILY, false, true,
                     [&](int) { return newCode<PNFullHopCode>(period, hops); });
}

// ---------------------------------------------------------------- two families

namespace {

const char* const pseudoRandomPeriodPrompt = "Insert the period of the Pseudo Random Code: ";

// The form of a question of ethHopCodeCross whose reply must lie in 1 ... last.
QuestionForm crossFromOneTo(long long last, const char* condition) {
    return {.check = hopsim::replyFromOneTo(last, condition, consoleModule, crossFunction)};
}

// The dialogue of one code of ethHopCodeCross and the code it builds; no
// code (after "Not implemented yet!") for a family without a dialogue.
CodeHandle askCode(int family, int hops) {
    switch (family) {
    case hCC_FAMILY: {
        const int choice = ask("Insert the Hyperbolic Congruence Code family index: ");
        return newCode<HyperHopCode>(hops, choice, hopsim::programOptions().hyperbolicIndex);
    }
    case pN_FAMILY:
        return newCode<PNHopCode>(ask(pseudoRandomPeriodPrompt), hops);
    case pNF_FAMILY:
        return newCode<PNFullHopCode>(ask(pseudoRandomPeriodPrompt), hops);
    case hCCX_FAMILY: {
        const int choice = ask("Insert the Hyperbolic Congruence Extended Code multiplicity: ",
                               crossFromOneTo(hops, "choice>0 && choice<=hops"));
        const int range = hops / choice;
        const int choice1 =
            ask("Insert the Hyperbolic Congruence Extended Code family index in the range 1..." +
                    std::to_string(range) + ": ",
                crossFromOneTo(range, "choice1>0 && choice1<=range"));
        return newCode<HyperExtHopCode>(choice, hops, choice1);
    }
    case hCCSX_FAMILY: {
        const int choice =
            ask("Insert the Hyperbolic Congruence Shift Extended Code multiplicity: ",
                crossFromOneTo(hops, "choice>0 && choice<=hops"));
        const int choice1 = ask("Insert the Hyperbolic Congruence Extended Code family index: ",
                                crossFromOneTo(hops, "choice1>0 && choice1<=hops"));
        return newCode<HyperSExtHopCode>(choice, hops, choice1);
    }
    default:
        line("Not implemented yet!");
        return CodeHandle(nullptr, [](HopCode*) {});
    }
}

// One side of ethHopCodeStats: its codes and, for the families with a family
// index, the index of every code.
struct CodeSet {
    bool built = false;
    int family = 0;
    std::vector<CodeHandle> codes;
    std::vector<int> indices;
};

// A question of the pseudo-random dialogues whose reply is refused at once
// when no set could be built from it.
QuestionForm sizeOfSet(const char* what) {
    return {.check = [what](int reply) {
        requireCodes(reply >= 1, std::string(what) + " is " + std::to_string(reply));
    }};
}

// The dialogue of one set of ethHopCodeStats.  The second set writes more
// line breaks around its lines than the first.
CodeSet askCodeSet(int family, int hops, bool second) {
    CodeSet set;
    set.family = family;
    switch (family) {
    case hCC_FAMILY:
        requireCodes(hops >= 1, "the number of hops is " + std::to_string(hops));
        requireAffordableCodes(hops, hops);
        if (second) lineBreaks();
        announceCreating("HCC");
        if (second) lineBreaks();
        for (int i = 0; i < hops; ++i) {
            set.codes.push_back(newCode<HyperHopCode>(hops, i + 1));
            set.indices.push_back(i + 1);
        }
        break;
    case pN_FAMILY: {
        if (second) lineBreaks();
        const int period =
            ask(pseudoRandomPeriodPrompt, sizeOfSet("the period of the pseudo-random codes"));
        if (second) lineBreaks();
        const int codes = ask("Insert the number of Pseudo Random Codes to investigate: ",
                              sizeOfSet("the number of pseudo-random codes"));
        requireAffordableCodes(codes, period);
        if (second) lineBreaks();
        announceCreating("PN");
        if (second) lineBreaks();
        for (int i = 0; i < codes; ++i) set.codes.push_back(newCode<PNHopCode>(period, hops));
        break;
    }
    case pNF_FAMILY: {
        const int period = ask("Insert the period of the Pseudo Random Full Code: ",
                               sizeOfSet("the period of the pseudo-random full codes"));
        const int codes = ask("Insert the number of Pseudo Random Full Codes to investigate: ",
                              sizeOfSet("the number of pseudo-random full codes"));
        requireAffordableCodes(codes, period);
        announceCreating("PNF");
        for (int i = 0; i < codes; ++i) {
            set.codes.push_back(newCode<PNFullHopCode>(period, hops));
        }
        break;
    }
    case hCCX_FAMILY: {
        // No line break follows this reply.
        const int choice = ask("Insert the multiplicity of the code: ",
                               {.breaksAfterReply = 0,
                                .check = hopsim::replyFromOneTo(static_cast<long long>(hops) - 1,
                                                                "choice>0 && choice < hops",
                                                                consoleModule, statsFunction)});
        requireAffordableCodes(hops / choice, static_cast<long long>(choice) * hops);
        announceCreating("HCCX");
        for (int i = 0; i < hops / choice; ++i) {
            set.codes.push_back(newCode<HyperExtHopCode>(choice, hops, i + 1));
            set.indices.push_back(i + 1);
        }
        break;
    }
    default:
        line("Not supported yet!");
        return set;
    }
    set.built = true;
    return set;
}

}  // namespace

void ethHopCodeCross(const int& family1, const int& family2, const int& hops) {
    CodeHandle first = askCode(family1, hops);
    if (!first) return;
    first->print();
    CodeHandle second = askCode(family2, hops);
    if (!second) return;  // the first code is released on the way out
    second->print();
    hopsim::reportHits(*first, *second);
    // The first code is released first.
    first.reset();
    second.reset();
}

void ethHopCodeStats(const int& hops, const int& family1, const int& family2) {
    check(family1 != family2, "family1!=family2", consoleModule, statsFunction);
    CodeSet first = askCodeSet(family1, hops, false);
    if (!first.built) return;
    CodeSet second = askCodeSet(family2, hops, true);
    if (!second.built) {
        releaseInOrder(first.codes);
        return;
    }
    hopsim::MemoryNeeds needs("a table of " + std::to_string(first.codes.size()) + " x " +
                              std::to_string(second.codes.size()) + " pairs");
    const auto rows = static_cast<long long>(first.codes.size());
    const auto columns = static_cast<long long>(second.codes.size());
    hopsim::addTableNeeds(needs, rows, columns, true, false);
    if (hopsim::tableRecord() != nullptr) hopsim::addRecordNeeds(needs, rows, columns, false);
    needs.require();
    announceCalculating();
    HitStatistics table(static_cast<int>(first.codes.size()), first.family,
                        static_cast<int>(second.codes.size()), second.family);
    for (std::size_t i = 0; i < first.indices.size(); ++i) {
        table.setParameter(static_cast<int>(i), first.indices[i], cODE_A);
    }
    for (std::size_t j = 0; j < second.indices.size(); ++j) {
        table.setParameter(static_cast<int>(j), second.indices[j], cODE_B);
    }
    tabulate(table, first.codes, second.codes);
    releaseInOrder(first.codes);
    releaseInOrder(second.codes);
}
