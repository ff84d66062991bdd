// Statistics over every ordered pair of one family, and the experiments
// between two families.
#include <string>

#include "drivers.h"
#include "experiments.h"
#include "dialogue.h"
#include "pairstats.h"

using hopsim::ask;
using hopsim::check;
using hopsim::CodeHandle;
using hopsim::FigureSums;
using hopsim::line;
using hopsim::lineBreaks;
using hopsim::newCode;
using hopsim::put;
using hopsim::readReply;
using hopsim::refuse;
using hopsim::requireAffordableCodes;
using hopsim::releaseInOrder;
using hopsim::statsOfEveryPair;
using hopsim::viewOf;

namespace {

const char* const moduleName = "hopcode.test";
const char* const crossFunction = "void ethHopCodeCross(const int &, const int &, const int &)";
const char* const statsFunction = "void ethHopCodeStats(const int &, const int &, const int &)";

// Fills every cell of the table with the figures of (row code i, column
// code j), sets the three averages over all pairs and writes the reports.
void tabulate(HitStatistics& table, const std::vector<CodeHandle>& rowCodes,
              const std::vector<CodeHandle>& columnCodes) {
    const int columns = static_cast<int>(columnCodes.size());
    FigureSums sums;
    statsOfEveryPair(viewOf(rowCodes), viewOf(columnCodes),
                     [&](int i, int j, std::unique_ptr<HitStat> stat) {
                         sums.add(*stat);
                         table.stats[static_cast<std::size_t>(i) * columns + j] =
                             std::move(stat);
                     });
    // As many pairs as the table has entries: more than an int may count.
    const double pairs = static_cast<double>(rowCodes.size()) * static_cast<double>(columns);
    table.setMaxAverage(static_cast<double>(sums.maxima) / pairs);
    table.setSubMaxAverage(static_cast<double>(sums.subMaxima) / pairs);
    table.setMeanAverage(sums.means / pairs);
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
    requireAffordableCodes(codes, columns);
    HitStatistics table(codes, family, codes, family);
    std::vector<CodeHandle> familyCodes;
    familyCodes.reserve(static_cast<std::size_t>(codes));
    line("-----------> creating codes....");
    for (int i = 0; i < codes; ++i) {
        if (named) table.setParameter(i, i + 1, bOTH);
        familyCodes.push_back(build(i));
        if (shown) familyCodes.back()->print();
    }
    line("-----------> calculating statistics.....");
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
                 "the multiplicity " + std::to_string(multiplicity) +
                     " is not in the range 1..." + std::to_string(period));
    familyStatistics(period / multiplicity, static_cast<long long>(multiplicity) * period,
                     hCCX_FAMILY, true, true, [&](int i) {
        return newCode<HyperExtHopCode>(multiplicity, period, i + 1);
    });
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

// One int after a prompt; the caller checks it and writes the line breaks.
int askUnbroken(const char* prompt) {
    put(prompt);
    return readReply();
}

// The dialogue of one code of ethHopCodeCross and the code it builds; no
// code (after "Not implemented yet!") for a family without a dialogue.
CodeHandle askCode(int family, int hops) {
    switch (family) {
    case hCC_FAMILY: {
        const int choice = ask("Insert the Hyperbolic Congruence Code family index: ");
        return newCode<HyperHopCode>(hops, choice);
    }
    case pN_FAMILY: {
        const int choice = ask("Insert the period of the Pseudo Random Code: ");
        return newCode<PNHopCode>(choice, hops);
    }
    case pNF_FAMILY: {
        const int choice = ask("Insert the period of the Pseudo Random Code: ");
        return newCode<PNFullHopCode>(choice, hops);
    }
    case hCCX_FAMILY: {
        const int choice = askUnbroken("Insert the Hyperbolic Congruence Extended Code multiplicity: ");
        check(choice > 0 && choice <= hops, "choice>0 && choice<=hops", moduleName,
              crossFunction);
        const int range = hops / choice;
        lineBreaks(2);
        put("Insert the Hyperbolic Congruence Extended Code family index in the range 1...",
            range, ": ");
        const int choice1 = readReply();
        check(choice1 > 0 && choice1 <= range, "choice1>0 && choice1<=range", moduleName,
              crossFunction);
        lineBreaks(2);
        return newCode<HyperExtHopCode>(choice, hops, choice1);
    }
    case hCCSX_FAMILY: {
        const int choice =
            askUnbroken("Insert the Hyperbolic Congruence Shift Extended Code multiplicity: ");
        check(choice > 0 && choice <= hops, "choice>0 && choice<=hops", moduleName,
              crossFunction);
        lineBreaks(2);
        const int choice1 = askUnbroken("Insert the Hyperbolic Congruence Extended Code family index: ");
        check(choice1 > 0 && choice1 <= hops, "choice1>0 && choice1<=hops", moduleName,
              crossFunction);
        lineBreaks(2);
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

// A reply of the pseudo-random dialogues, refused at once when no set could
// be built from it.
int askSize(const char* prompt, const char* what) {
    const int reply = askUnbroken(prompt);
    requireCodes(reply >= 1, std::string(what) + " is " + std::to_string(reply));
    lineBreaks(2);
    return reply;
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
        line("-----------> creating HCC codes....");
        if (second) lineBreaks();
        for (int i = 0; i < hops; ++i) {
            set.codes.push_back(newCode<HyperHopCode>(hops, i + 1));
            set.indices.push_back(i + 1);
        }
        break;
    case pN_FAMILY: {
        if (second) lineBreaks();
        const int period = askSize("Insert the period of the Pseudo Random Code: ",
                                   "the period of the pseudo-random codes");
        if (second) lineBreaks();
        const int codes = askSize("Insert the number of Pseudo Random Codes to investigate: ",
                                  "the number of pseudo-random codes");
        requireAffordableCodes(codes, period);
        if (second) lineBreaks();
        line("-----------> creating PN codes....");
        if (second) lineBreaks();
        for (int i = 0; i < codes; ++i) set.codes.push_back(newCode<PNHopCode>(period, hops));
        break;
    }
    case pNF_FAMILY: {
        const int period = askSize("Insert the period of the Pseudo Random Full Code: ",
                                   "the period of the pseudo-random full codes");
        const int codes =
            askSize("Insert the number of Pseudo Random Full Codes to investigate: ",
                    "the number of pseudo-random full codes");
        requireAffordableCodes(codes, period);
        line("-----------> creating PNF codes....");
        for (int i = 0; i < codes; ++i) {
            set.codes.push_back(newCode<PNFullHopCode>(period, hops));
        }
        break;
    }
    case hCCX_FAMILY: {
        const int choice = askUnbroken("Insert the multiplicity of the code: ");
        check(choice > 0 && choice < hops, "choice>0 && choice < hops", moduleName,
              statsFunction);
        requireAffordableCodes(hops / choice, static_cast<long long>(choice) * hops);
        line("-----------> creating HCCX codes....");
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
    HitMatrix* matrix = computeHits(*first, *second);
    matrix->print();
    matrix->print("./test.m");
    delete matrix;
    first.reset();
    second.reset();
}

void ethHopCodeStats(const int& hops, const int& family1, const int& family2) {
    check(family1 != family2, "family1!=family2", moduleName, statsFunction);
    CodeSet first = askCodeSet(family1, hops, false);
    if (!first.built) return;
    CodeSet second = askCodeSet(family2, hops, true);
    if (!second.built) {
        releaseInOrder(first.codes);
        return;
    }
    line("-----------> calculating statistics.....");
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
