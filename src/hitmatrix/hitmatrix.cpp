#include "hitmatrix.h"

#include <cstdlib>
#include <string>

#include "hitkernel.h"
#include "sizes.h"

using hopsim::check;
using hopsim::line;
using hopsim::lineBreaks;
using hopsim::lineTo;
using hopsim::put;
using hopsim::putTo;
using hopsim::ScriptFile;

namespace hitkernel = hopsim::hitkernel;

namespace {

const char* const moduleName = "hitmatrix";

// The pieces of a code's description on the console report.
void putDescription(const HopCode& code) {
    const int np = code.tellPeriod();
    const int nh = code.tellHops();
    const int a = code.tellFamilyIndex();
    switch (code.tellFamily()) {
    case hCC_FAMILY:
        put("Hyperbolic Congruence Code with np = nh = ", np, ", a = ", a);
        break;
    case pN_FAMILY:
        put("Pseudo Random Code with np = ", np, ", nh = ", nh);
        break;
    case pNF_FAMILY:
        put("Pseudo Random Full Code with np = ", np, ", nh = ", nh);
        break;
    case hCCX_FAMILY:
        put("Hyperbolic Congruence Extended Code with nh = ", nh, ", np = ", np,
            ", parameter a = ", a);
        break;
    case hCCSX_FAMILY:
        put("Hyperbolic Congruence Shift Extended Code with nh = ", nh, ", np = ", np,
            ", parameter a = ", a);
        break;
    default:
        break;
    }
}

// The title of a code against itself (same family and family index).
void putAutoTitle(std::ostream& out, const HopCode& code) {
    const int np = code.tellPeriod();
    const int nh = code.tellHops();
    const int a = code.tellFamilyIndex();
    putTo(out, "title('Auto-Hitmatrix of a");
    switch (code.tellFamily()) {
    case hCC_FAMILY:
        putTo(out, "n Hyperbolic Congruence Code", " with np = nh = ", np, " and ",
              "parameter a = ", a);
        break;
    case pN_FAMILY:
        putTo(out, " Pseudo Random Code with nh = ", nh, " and np = ", np);
        break;
    case pNF_FAMILY:
        putTo(out, " Pseudo Random Full Code with nh = ", nh, " and np = ", np);
        break;
    case hCCX_FAMILY:
        putTo(out, "n Hyperbolic Congruence Extended Code", " with np = ", np, " and ",
              "parameter a = ", a);
        break;
    case hCCSX_FAMILY:
        putTo(out, "n Hyperbolic Congruence Shift Extended Code", " with np = ", np, " and ",
              "parameter a = ", a);
        break;
    default:
        putTo(out, "n unknown  Code");
    }
}

// Two codes of one family with different family indices; np and nh are
// those of codeA.
void putOneFamilyTitle(std::ostream& out, const HopCode& codeA, const HopCode& codeB) {
    const int np = codeA.tellPeriod();
    const int nh = codeA.tellHops();
    const int aA = codeA.tellFamilyIndex();
    const int aB = codeB.tellFamilyIndex();
    putTo(out, "title('Cross-Hitmatrix between two ");
    switch (codeA.tellFamily()) {
    case hCC_FAMILY:
        putTo(out, "Hyperbolic Congruence Codes with np = nh = ", np,
              " and with parameters a = ", aA, ",", aB);
        break;
    case pN_FAMILY:
        putTo(out, "Pseudo Random Codes with nh = ", nh, " and np = ", np);
        break;
    case pNF_FAMILY:
        putTo(out, "Pseudo Random Full Codes with nh = ", nh, " and np = ", np);
        break;
    case hCCX_FAMILY:
        putTo(out, "Hyperbolic Congruence Extended Codes with np = ", np, ", nh = ", nh,
              " and with parameters a = ", aA, ",", aB);
        break;
    case hCCSX_FAMILY:
        putTo(out, "Hyperbolic Congruence Shift Extended Codes with np = ", np, ", nh = ", nh,
              " and with parameters a = ", aA, ",", aB);
        break;
    default:
        putTo(out, "unknown Codes");
    }
}

// One code in the title of two codes of different families.
void putTitleDescription(std::ostream& out, const HopCode& code) {
    const int np = code.tellPeriod();
    const int nh = code.tellHops();
    const int a = code.tellFamilyIndex();
    switch (code.tellFamily()) {
    case hCC_FAMILY:
        putTo(out, "n Hyperbolic Congruence Code", " with np = nh = ", np, ", a = ", a);
        break;
    case pN_FAMILY:
        putTo(out, " Pseudo Random Code with nh = ", nh, " and np = ", np);
        break;
    case pNF_FAMILY:
        putTo(out, " Pseudo Random Full Code with nh = ", nh, ", np = ", np);
        break;
    case hCCX_FAMILY:
        putTo(out, "n Hyperbolic Congruence Extended Code with np = ", np, ", nh = ", nh,
              ", a = ", a);
        break;
    case hCCSX_FAMILY:
        putTo(out, "n Hyperbolic Congruence Shift Extended Code with np = ", np, ", nh = ", nh,
              ", a = ", a);
        break;
    default:
        putTo(out, "n unknown  Code");
    }
}

void putTitle(std::ostream& out, const HopCode& codeA, const HopCode& codeB) {
    if (codeA.tellFamily() == codeB.tellFamily()) {
        if (codeA.tellFamilyIndex() == codeB.tellFamilyIndex()) {
            putAutoTitle(out, codeA);
        } else {
            putOneFamilyTitle(out, codeA, codeB);
        }
    } else {
        putTo(out, "title('Cross-Hitmatrix between a");
        putTitleDescription(out, codeA);
        putTo(out, " and a");
        putTitleDescription(out, codeB);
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

int min(int a, int b) { return a < b ? a : b; }
int max(int a, int b) { return a > b ? a : b; }

// ---------------------------------------------------------------- HitMatrix

HitMatrix::HitMatrix(int rows, int columns)
    : rows(rows), columns(columns), rowsRangeFirst(0), rowsRangeLast(0),
      columnsRangeFirst(0), columnsRangeLast(0), maximum(0), subMaximum(0), mean(0.0),
      cells(rows > 0 && columns > 0
                ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)
                : 0,
            0) {
    line("HitMatrix(", rows, ", ", columns, ")");
}

HitMatrix::HitMatrix(HitMatrix& other)
    : rows(other.rows), columns(other.columns), rowsRangeFirst(0), rowsRangeLast(0),
      columnsRangeFirst(0), columnsRangeLast(0), maximum(other.maximum),
      subMaximum(other.subMaximum), mean(other.mean), cells(other.cells) {
    line("HitMatrix(HitMatrix&)");
}

HitMatrix::~HitMatrix() {
    hopsim::destructorLine("~HitMatrix() started");
    codeA.reset();
    codeB.reset();
    cells = std::vector<int>();
    hopsim::destructorLine("~HitMatrix() executed");
}

int HitMatrix::getByIndex(int row, int column) const {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return -1;
    return cells[static_cast<std::size_t>(row) * columns + column];
}

bool HitMatrix::setByIndex(int row, int column, int value) {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return false;
    cells[static_cast<std::size_t>(row) * columns + column] = value;
    return true;
}

void HitMatrix::setRowsRange(const int& first, const int& last) {
    rowsRangeFirst = first;
    rowsRangeLast = last;
}

void HitMatrix::setColumnsRange(const int& first, const int& last) {
    columnsRangeFirst = first;
    columnsRangeLast = last;
}

HitMatrix* computeHits(const HopCode& codeA, const HopCode& codeB) {
    const void* const addressA = &codeA;
    const void* const addressB = &codeB;
    line("computeHits(", addressA, ", ", addressB, ") started");
    const int npA = codeA.tellPeriod();
    const int nhA = codeA.tellHops();
    const int npB = codeB.tellPeriod();
    const int nhB = codeB.tellHops();
    // Every vertical and every horizontal shift is a row and a column of
    // the matrix: both counts and all the cells must be had first.
    const int rows = hopsim::requireInt(static_cast<long long>(nhA) + nhB - 1,
                                        "the number of rows of the hit matrix");
    const int columns = hopsim::requireInt(static_cast<long long>(npA) + npB - 1,
                                           "the number of columns of the hit matrix");
    hopsim::requireAffordable(hopsim::sizeProduct(hopsim::sizeProduct(hopsim::countOf(rows),
                                                                      hopsim::countOf(columns)),
                                                  sizeof(int)),
                              "a hit matrix of " + std::to_string(rows) + " x " +
                                  std::to_string(columns) + " cells");
    auto* matrix = new HitMatrix(rows, columns);
    matrix->codeA = std::make_unique<HopCode>(npA, nhA);
    matrix->codeB = std::make_unique<HopCode>(npB, nhB);
    *matrix->codeA = codeA;
    *matrix->codeB = codeB;
    matrix->setRowsRange(1 - nhB, nhA - 1);
    matrix->setColumnsRange(1 - npB, npA - 1);

    hitkernel::walkHits<true>(codeA, codeB, 1 - npB, npA - 1, [matrix, npB](int h, int rowIndex, int hits) {
        matrix->setByIndex(rowIndex, h + npB - 1, hits);
    });
    // The figures over every cell, zero cells included, in row order.
    hitkernel::HitFigures figures;
    for (int row = 0; row < matrix->rows; ++row) {
        for (int column = 0; column < matrix->columns; ++column) {
            figures.add(matrix->getByIndex(row, column));
        }
    }
    matrix->setMaximum(figures.maximum);
    matrix->setSubMaximum(figures.subMaximum);
    matrix->setMean(figures.mean());
    line("computeHits(", addressA, ", ", addressB, ") executed");
    return matrix;
}

void HitMatrix::print() {
    lineBreaks();
    line("HitMatrix:");
    putDescription(*codeA);
    put(" vs ");
    putDescription(*codeB);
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
    file.line("%% This file has been automatically generated by a C++ simulator");
    file.line("%% and contains the results of numerical analysis");
    file.line();
    file.line();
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

// ---------------------------------------------------------------- HitStat

HitStat* computeStats(const HopCode& codeA, const HopCode& codeB) {
    const hitkernel::HitFigures figures = hitkernel::figuresOf(codeA, codeB);
    auto* stat = new HitStat();
    stat->setMaximum(figures.maximum);
    stat->setSubMaximum(figures.subMaximum);
    stat->setMean(figures.mean());
    return stat;
}

// ---------------------------------------------------------------- HitStatistics

namespace {

const char* const setParameterFunction =
    "void HitStatistics::setParameter(const int &, const int &, const int & = bOTH)";

// "first, second, ..." : a parameter list.
void putParameters(std::ostream& out, const std::vector<int>& parameters,
                   const char* separator) {
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        if (k != 0) putTo(out, separator);
        putTo(out, parameters[k]);
    }
}

// The console line naming one code set, with its number "1) " or "2) ";
// false when the family has no text.
bool putCodeSet(const char* number, int family, const std::vector<int>& parameters) {
    switch (family) {
    case hCC_FAMILY:
        put(number, "Hyperbolic Congruence Codes with parameter a = ");
        putParameters(hopsim::traceOut(), parameters, ", ");
        break;
    case pN_FAMILY:
        put(number, "Pseudo Random Codes");
        break;
    case pNF_FAMILY:
        put(number, "Pseudo Random Full Codes");
        break;
    case hCCX_FAMILY:
        put(number, "Hyperbolic Congruence Extended Codes with parameter a = ");
        putParameters(hopsim::traceOut(), parameters, ", ");
        break;
    default:
        return false;
    }
    lineBreaks();
    return true;
}

const char* axisText(int family) {
    switch (family) {
    case hCC_FAMILY:
        return "HCCs parameters";
    case pN_FAMILY:
        return "PNs parameters randomly generated";
    case pNF_FAMILY:
        return "PNFs parameters";
    case hCCX_FAMILY:
        return "HCCXs parameters";
    default:
        return "";
    }
}

}  // namespace

namespace {

// The rows of a table, once its entries (a record per pair, owned through a
// pointer) are known to be affordable.
std::size_t affordableRows(int rows, int columns) {
    const std::uint64_t entries = hopsim::sizeProduct(hopsim::countOf(rows), hopsim::countOf(columns));
    constexpr std::uint64_t entryBytes = sizeof(std::unique_ptr<HitStat>) + sizeof(HitStat) + 16;
    hopsim::requireAffordable(hopsim::sizeProduct(entries, entryBytes),
                              "a statistics table of " + std::to_string(rows) + " x " +
                                  std::to_string(columns) + " pairs");
    return hopsim::countOf(rows);
}

}  // namespace

HitStatistics::HitStatistics(int rows, int rowFamily, int columns, int columnFamily)
    : rowParameters(affordableRows(rows, columns), 0), rowFamily(rowFamily),
      rows(rows), columnParameters(static_cast<std::size_t>(columns > 0 ? columns : 0), 0),
      columnFamily(columnFamily), columns(columns), maxAverage(0.0), subMaxAverage(0.0),
      meanAverage(0.0), stats(rowParameters.size() * columnParameters.size()) {
    line("HitStatistics(", rows, ", ", rowFamily, ", ", columns, ", ", columnFamily, ")");
}

HitStatistics::HitStatistics(HitStatistics&)
    : rowFamily(0), rows(0), columnFamily(0), columns(0), maxAverage(0.0),
      subMaxAverage(0.0), meanAverage(0.0) {
    line("HitStatistics(HitStatistics&)");
    hopsim::refuseExplained("a hit statistics table is not copied", moduleName,
                            "HitStatistics::HitStatistics(HitStatistics &)");
}

HitStatistics::~HitStatistics() { hopsim::destructorLine("~HitStatistics()"); }

void HitStatistics::setParameter(const int& position, const int& value, const int& which) {
    if (which < bOTH || which > cODE_B) {
        line("error in HitStatistics::setParameter(", which, ", ", value, ")!");
        hopsim::refuseExplained("the selector " + std::to_string(which) +
                                    " names neither code set",
                                moduleName, setParameterFunction);
    }
    check(position >= 0, "position>=0", moduleName, setParameterFunction);
    if (which == bOTH || which == cODE_A) {
        check(position < rows, "position<rows", moduleName, setParameterFunction);
        rowParameters[position] = value;
        if (which == cODE_A) return;
    }
    check(position < columns, "position<columns", moduleName, setParameterFunction);
    columnParameters[position] = value;
}

void HitStatistics::print() {
    line("Statistics computed between: ");
    putCodeSet("1) ", rowFamily, rowParameters);
    if (putCodeSet("2) ", columnFamily, columnParameters)) lineBreaks();
}

namespace {

// The table of one figure, a line per row, between the title and the
// closing average.
template <class Figure>
void printTable(const char* title, const char* closing, double average, int rows,
                int columns, const std::vector<std::unique_ptr<HitStat>>& stats,
                Figure figure) {
    lineBreaks();
    line(title);
    lineBreaks();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            put(figure(*stats[static_cast<std::size_t>(r) * columns + c]), " ");
        }
        lineBreaks();
    }
    lineBreaks();
    line(closing, average);
    lineBreaks();
}

// A block of the script: the opening on the first line, the indent on every
// further line and before the closing "];".
template <class Figure>
void putBlock(ScriptFile& file, const char* opening, const char* indent, int rows,
              int columns, const std::vector<std::unique_ptr<HitStat>>& stats,
              Figure figure) {
    for (int r = 0; r < rows; ++r) {
        file.put(r == 0 ? opening : indent);
        for (int c = 0; c < columns; ++c) {
            file.put(figure(*stats[static_cast<std::size_t>(r) * columns + c]), " ");
        }
        file.line();
    }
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
    printTable("HitStatistics::printMax()", "Maximums averaged to the value: ", maxAverage,
               rows, columns, stats, maximumOf);
}

void HitStatistics::printSubMax() {
    printTable("HitStatistics::printSubMax()", "SubMaximums averaged to the value: ",
               subMaxAverage, rows, columns, stats, subMaximumOf);
}

void HitStatistics::printMean() {
    printTable("HitStatistics::printMean()", "Means averaged to the value: ", meanAverage,
               rows, columns, stats, meanOf);
}

void HitStatistics::print(const char* filename) {
    ScriptFile file(filename);
    std::ostream& out = file.stream();
    file.line("%% This file has been automatically generated by a C++ simulator");
    file.line("%% and contains the results of numerical statistics among code families");
    file.line();
    file.line();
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
