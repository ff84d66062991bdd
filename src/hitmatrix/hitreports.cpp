// The reports of the hit matrix and the hit statistics: on the console and as
// scripts that draw them.  What a report says of a family is in one table.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hitmatrix.h"
#include "pairstats.h"

using hopsim::line;
using hopsim::lineBreaks;
using hopsim::lineTo;
using hopsim::put;
using hopsim::putTo;
using hopsim::ScriptFile;

namespace {

// What the reports say of one family.  {np}, {nh} and {a} stand for the
// period, the hops and the family index of the code, {b} for the family
// index of the second code, {parameters} for the parameter list of a set.
struct FamilyPhrases {
    int family;
    // After "HitMatrix:" on the console.
    const char* description;
    // After "title('Auto-Hitmatrix of a": a code against itself.
    const char* autoTitle;
    // After "title('Cross-Hitmatrix between two ": two codes of the family.
    const char* oneFamilyTitle;
    // After "title('Cross-Hitmatrix between a" and " and a": codes of two families.
    const char* twoFamiliesTitle;
    // A set of codes of the statistics table on the console; none for a
    // family the table does not name.
    const char* codeSet;
    // The axis of the set in the statistics script.
    const char* axis;
};

constexpr FamilyPhrases familyPhrases[] = {
    {hCC_FAMILY, "Hyperbolic Congruence Code with np = nh = {np}, a = {a}",
     "n Hyperbolic Congruence Code with np = nh = {np} and parameter a = {a}",
     "Hyperbolic Congruence Codes with np = nh = {np} and with parameters a = {a},{b}",
     "n Hyperbolic Congruence Code with np = nh = {np}, a = {a}",
     "Hyperbolic Congruence Codes with parameter a = {parameters}", "HCCs parameters"},
    {pN_FAMILY, "Pseudo Random Code with np = {np}, nh = {nh}",
     " Pseudo Random Code with nh = {nh} and np = {np}",
     "Pseudo Random Codes with nh = {nh} and np = {np}",
     " Pseudo Random Code with nh = {nh} and np = {np}", "Pseudo Random Codes",
     "PNs parameters randomly generated"},
    {pNF_FAMILY, "Pseudo Random Full Code with np = {np}, nh = {nh}",
     " Pseudo Random Full Code with nh = {nh} and np = {np}",
     "Pseudo Random Full Codes with nh = {nh} and np = {np}",
     " Pseudo Random Full Code with nh = {nh}, np = {np}", "Pseudo Random Full Codes",
     "PNFs parameters"},
    {hCCX_FAMILY,
     "Hyperbolic Congruence Extended Code with nh = {nh}, np = {np}, parameter a = {a}",
     "n Hyperbolic Congruence Extended Code with np = {np} and parameter a = {a}",
     "Hyperbolic Congruence Extended Codes with np = {np}, nh = {nh} and with parameters a = "
     "{a},{b}",
     "n Hyperbolic Congruence Extended Code with np = {np}, nh = {nh}, a = {a}",
     "Hyperbolic Congruence Extended Codes with parameter a = {parameters}", "HCCXs parameters"},
    {hCCSX_FAMILY,
     "Hyperbolic Congruence Shift Extended Code with nh = {nh}, np = {np}, parameter a = {a}",
     "n Hyperbolic Congruence Shift Extended Code with np = {np} and parameter a = {a}",
     "Hyperbolic Congruence Shift Extended Codes with np = {np}, nh = {nh} and with parameters "
     "a = {a},{b}",
     "n Hyperbolic Congruence Shift Extended Code with np = {np}, nh = {nh}, a = {a}", nullptr, ""},
};

constexpr FamilyPhrases unknownFamily = {
    0, "", "n unknown  Code", "unknown Codes", "n unknown  Code", nullptr, ""};

const FamilyPhrases& phrasesOf(int family) {
    for (const FamilyPhrases& phrases : familyPhrases) {
        if (phrases.family == family) return phrases;
    }
    return unknownFamily;
}

// The values of a phrase's fields.
struct PhraseFields {
    int np = 0;
    int nh = 0;
    int a = 0;
    int b = 0;
    const std::vector<int>* parameters = nullptr;
};

PhraseFields fieldsOf(const HopCode& code, const HopCode* second = nullptr) {
    PhraseFields fields;
    fields.np = code.tellPeriod();
    fields.nh = code.tellHops();
    fields.a = code.tellFamilyIndex();
    if (second != nullptr) fields.b = second->tellFamilyIndex();
    return fields;
}

// "first, second, ..." : a parameter list.
void putParameters(std::ostream& out, const std::vector<int>& parameters, const char* separator) {
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        if (k != 0) putTo(out, separator);
        putTo(out, parameters[k]);
    }
}

// Writes a phrase with the values of its fields in the stream's number form.
void putPhrase(std::ostream& out, const char* phrase, const PhraseFields& fields) {
    const char* rest = phrase;
    while (const char* open = std::strchr(rest, '{')) {
        out.write(rest, open - rest);
        const char* close = std::strchr(open, '}');
        const std::string field(open + 1, close);
        if (field == "np") {
            out << fields.np;
        } else if (field == "nh") {
            out << fields.nh;
        } else if (field == "a") {
            out << fields.a;
        } else if (field == "b") {
            out << fields.b;
        } else if (field == "parameters" && fields.parameters != nullptr) {
            putParameters(out, *fields.parameters, ", ");
        }
        rest = close + 1;
    }
    out << rest;
}

void putTitle(std::ostream& out, const HopCode& codeA, const HopCode& codeB) {
    const FamilyPhrases& phrasesA = phrasesOf(codeA.tellFamily());
    if (codeA.tellFamily() == codeB.tellFamily()) {
        if (codeA.tellFamilyIndex() == codeB.tellFamilyIndex()) {
            putTo(out, "title('Auto-Hitmatrix of a");
            putPhrase(out, phrasesA.autoTitle, fieldsOf(codeA));
        } else {
            // np and nh are those of codeA.
            putTo(out, "title('Cross-Hitmatrix between two ");
            putPhrase(out, phrasesA.oneFamilyTitle, fieldsOf(codeA, &codeB));
        }
    } else {
        putTo(out, "title('Cross-Hitmatrix between a");
        putPhrase(out, phrasesA.twoFamiliesTitle, fieldsOf(codeA));
        putTo(out, " and a");
        putPhrase(out, phrasesOf(codeB.tellFamily()).twoFamiliesTitle, fieldsOf(codeB));
    }
    lineTo(out, "','FontWeight','bold','FontSize',11);");
}

// "1 2 ... count " : the tick positions of an axis.
void putTicks(std::ostream& out, int count) {
    for (int tick = 1; tick <= count; ++tick) putTo(out, tick, " ");
}

// "first|first+1|...|last" : the tick labels of a shift axis.
void putShiftLabels(std::ostream& out, int first, int last) {
    putTo(out, first);
    for (int shift = first + 1; shift <= last; ++shift) putTo(out, "|", shift);
}

}  // namespace

// ---------------------------------------------------------------- HitMatrix

void HitMatrix::print() {
    lineBreaks();
    line("HitMatrix:");
    putPhrase(hopsim::traceOut(), phrasesOf(codeA->tellFamily()).description, fieldsOf(*codeA));
    put(" vs ");
    putPhrase(hopsim::traceOut(), phrasesOf(codeB->tellFamily()).description, fieldsOf(*codeB));
    lineBreaks();
    lineBreaks();
    for (int shift = columnsRangeFirst; shift <= columnsRangeLast; ++shift) put(shift, " ");
    lineBreaks();
    lineBreaks();
    for (int row = rows - 1; row >= 0; --row) {
        for (int column = 0; column < columns; ++column) put(getByIndex(row, column), " ");
        line("  ", rowsRangeLast + 1 - rows + row);
    }
    lineBreaks();
    line("Maximum hits: ", maximum);
    line("SubMaximum hits: ", subMaximum);
    line("Mean hits: ", mean);
    lineBreaks(2);
}

void HitMatrix::print(const char* filename) {
    ScriptFile file(filename);
    std::ostream& out = file.stream();
    file.header(hopsim::analysisResults);
    file.put("X = [ ");
    for (int shift = columnsRangeFirst; shift <= columnsRangeLast; ++shift) {
        file.put(shift, " ");
    }
    file.line("];");
    file.line();
    file.put("Y = [ ");
    for (int j = 0; j < rows; ++j) file.put(rowsRangeLast + 1 - rows + j, " ");
    file.line("];");
    file.line();
    for (int row = 0; row < rows; ++row) {
        file.put(row == 0 ? "Z = [" : "     ");
        for (int column = 0; column < columns; ++column) file.put(" ", getByIndex(row, column));
        file.line();
    }
    file.line("     ", " ];");
    file.line();
    file.line("figure(1);");
    putTitle(out, *codeA, *codeB);
    file.line("xlabel('relative horizontal shift');");
    file.put("set(gca,'XTick',[ ");
    putTicks(out, columns);
    file.line("]);");
    file.put("set(gca,'XTickLabel','");
    putShiftLabels(out, columnsRangeFirst, columnsRangeLast);
    file.line("');");
    file.line("ylabel('relative vertical shift');");
    file.put("set(gca,'YTick',[ ");
    putTicks(out, rows);
    file.line("]);");
    file.put("set(gca,'YTickLabel','");
    putShiftLabels(out, rowsRangeFirst, rowsRangeLast);
    file.line("');");
    file.line("hold on;");
    file.line("bar3(Z);");
    file.line("grid on;");
    file.line();
    file.line("box on;");
    file.line();
}

// ---------------------------------------------------------------- HitStatistics

namespace {

// The console line naming one code set, with its number "1) " or "2) ";
// false when the family has no text.
bool putCodeSet(const char* number, int family, const std::vector<int>& parameters) {
    const char* const codeSet = phrasesOf(family).codeSet;
    if (codeSet == nullptr) return false;
    put(number);
    PhraseFields fields;
    fields.parameters = &parameters;
    putPhrase(hopsim::traceOut(), codeSet, fields);
    lineBreaks();
    return true;
}

const char* axisText(int family) { return phrasesOf(family).axis; }

}  // namespace

void HitStatistics::print() {
    line("Statistics computed between: ");
    putCodeSet("1) ", rowFamily, rowParameters);
    if (putCodeSet("2) ", columnFamily, columnParameters)) lineBreaks();
}

namespace {

// Row r of the table of one figure, every figure followed by one blank, as
// the stream writes them by default: std::to_chars writes an int as the
// stream does, and a double in general notation with six significant digits,
// the stream's default form.  One write per row instead of two per figure.
// The texts of the doubles a thread wrote last, by their bits: a family's
// means take few values (hundreds over tens of thousands of pairs), and
// writing a double costs ten times as much as finding its text.
class DoubleTexts {
public:
    std::string_view of(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Entry& entry = entries[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - indexBits)];
        if (entry.length == 0 || entry.bits != bits) {
            const std::to_chars_result written = std::to_chars(
                entry.text, entry.text + sizeof entry.text, value, std::chars_format::general, 6);
            entry.bits = bits;
            entry.length = static_cast<unsigned char>(written.ptr - entry.text);
        }
        return {entry.text, entry.length};
    }

private:
    static constexpr int indexBits = 9;
    struct Entry {
        std::uint64_t bits = 0;
        unsigned char length = 0;
        char text[23];
    };
    Entry entries[1 << indexBits];
};

template <class Figure>
std::string rowText(int r, int columns, const std::vector<std::unique_ptr<HitStat>>& stats,
                    Figure figure) {
    std::string text;
    char digits[32];
    for (int c = 0; c < columns; ++c) {
        const auto value = figure(*stats[static_cast<std::size_t>(r) * columns + c]);
        if constexpr (std::is_floating_point_v<decltype(value)>) {
            thread_local DoubleTexts texts;
            text += texts.of(value);
        } else {
            text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        }
        text += ' ';
    }
    // A large table holds the rows of a report at once: each no larger than
    // its text (it grew by doubling).
    text.shrink_to_fit();
    return text;
}

// The text of every row of the table of one figure: a large table is
// written on several threads (a figure costs about as much as 16 pulse pairs).
template <class Figure>
std::vector<std::string> rowTexts(int rows, int columns,
                                  const std::vector<std::unique_ptr<HitStat>>& stats,
                                  Figure figure) {
    std::vector<std::string> texts(static_cast<std::size_t>(rows > 0 ? rows : 0));
    hopsim::forEachInParallel(
        texts.size(), 16LL * static_cast<long long>(texts.size()) * columns,
        [&](std::size_t r) { texts[r] = rowText(static_cast<int>(r), columns, stats, figure); });
    return texts;
}

// The table of one figure, a line per row, between the title and the
// closing average.
template <class Figure>
void printTable(const char* title, const char* closing, double average, int rows, int columns,
                const std::vector<std::unique_ptr<HitStat>>& stats, Figure figure) {
    lineBreaks();
    line(title);
    lineBreaks();
    // The rows go out at once; the line break after them flushes.
    const std::vector<std::string> texts = rowTexts(rows, columns, stats, figure);
    std::size_t size = 0;
    for (const std::string& text : texts) size += text.size() + 1;
    std::string block;
    block.reserve(size);
    for (const std::string& text : texts) (block += text) += '\n';
    put(block);
    lineBreaks();
    line(closing, average);
    lineBreaks();
}

// A block of the script: the opening on the first line, the indent on every
// further line and before the closing "];".
template <class Figure>
void putBlock(ScriptFile& file, const char* opening, const char* indent, int rows, int columns,
              const std::vector<std::unique_ptr<HitStat>>& stats, Figure figure) {
    const std::vector<std::string> texts = rowTexts(rows, columns, stats, figure);
    const std::size_t margin =
        std::strlen(opening) > std::strlen(indent) ? std::strlen(opening) : std::strlen(indent);
    std::size_t size = 0;
    for (const std::string& text : texts) size += margin + text.size() + 1;
    std::string block;
    block.reserve(size);
    for (std::size_t r = 0; r < texts.size(); ++r) {
        block += r == 0 ? opening : indent;
        (block += texts[r]) += '\n';
    }
    file.put(block);
    file.line(indent, "];");
}

// "first|second|..." : the tick labels of a parameter axis.
void putParameterLabels(std::ostream& out, const std::vector<int>& parameters) {
    putParameters(out, parameters, "|");
}

int maximumOf(const HitStat& stat) { return stat.tellMaximum(); }
int subMaximumOf(const HitStat& stat) { return stat.tellSubMaximum(); }
double meanOf(const HitStat& stat) { return stat.tellMean(); }

}  // namespace

void HitStatistics::printMax() {
    printTable("HitStatistics::printMax()", "Maximums averaged to the value: ", maxAverage, rows,
               columns, stats, maximumOf);
}

void HitStatistics::printSubMax() {
    printTable("HitStatistics::printSubMax()", "SubMaximums averaged to the value: ", subMaxAverage,
               rows, columns, stats, subMaximumOf);
}

void HitStatistics::printMean() {
    printTable("HitStatistics::printMean()", "Means averaged to the value: ", meanAverage, rows,
               columns, stats, meanOf);
}

void HitStatistics::print(const char* filename) {
    ScriptFile file(filename);
    std::ostream& out = file.stream();
    file.header(hopsim::familyStatisticsResults);
    file.put("X = [ ");
    putParameters(out, columnParameters, ", ");
    file.line(" ];");
    file.line();
    file.put("Y = [ ");
    putParameters(out, rowParameters, ", ");
    file.line(" ];");
    file.line();
    putBlock(file, "M = [ ", "      ", rows, columns, stats, maximumOf);
    file.line();
    putBlock(file, "SM = [ ", "       ", rows, columns, stats, subMaximumOf);
    file.line();
    putBlock(file, "AV = [ ", "       ", rows, columns, stats, meanOf);
    file.line();
    file.line("figure(1);");
    file.line("xlabel('", axisText(columnFamily), "');");
    file.line();
    file.put("set(gca,'XTick',[ ");
    putTicks(out, columns);
    file.line("]);");
    file.put("set(gca,'XTickLabel','");
    putParameterLabels(out, columnParameters);
    file.line("');");
    file.line("ylabel('", axisText(rowFamily), "');");
    file.line();
    file.put("set(gca,'YTick',[ ");
    putTicks(out, rows);
    file.line("]);");
    file.put("set(gca,'YTickLabel','");
    putParameterLabels(out, rowParameters);
    file.line("');");
    file.line("hold on;");
    file.line("bar3(M);");
    file.line("grid on;");
    file.line();
    file.line("box on;");
    file.line();
    file.put("title('Statistics between code families','FontWeight','bold','FontSize',11);");
}
