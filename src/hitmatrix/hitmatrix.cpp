// The hit matrix and the hit statistics: their construction, the hit
// computation and the table's parameters.  The reports are in hitreports.cpp.
#include "hitmatrix.h"

#include <string>

#include "hitkernel.h"
#include "sizes.h"

using hopsim::check;
using hopsim::hitmatrixModule;
using hopsim::line;

namespace hitkernel = hopsim::hitkernel;

int min(int a, int b) { return a < b ? a : b; }
int max(int a, int b) { return a > b ? a : b; }

// ---------------------------------------------------------------- HitMatrix

HitMatrix::HitMatrix(int rows, int columns)
    : rows(rows), columns(columns), rowsRangeFirst(0), rowsRangeLast(0), columnsRangeFirst(0),
      columnsRangeLast(0), maximum(0), subMaximum(0), mean(0.0),
      cells(rows > 0 && columns > 0
                ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)
                : 0,
            0) {
    line("HitMatrix(", rows, ", ", columns, ")");
}

// Copies the cells and the three figures. The shift ranges start again at 0 and the two codes are
// not taken over, so whoever needs them must set them on the copy.
HitMatrix::HitMatrix(HitMatrix& other)
    : rows(other.rows), columns(other.columns), rowsRangeFirst(0), rowsRangeLast(0),
      columnsRangeFirst(0), columnsRangeLast(0), maximum(other.maximum),
      subMaximum(other.subMaximum), mean(other.mean), cells(other.cells) {
    line("HitMatrix(HitMatrix&)");
}

HitMatrix::~HitMatrix() {
    hopsim::destructorLine("~HitMatrix() started");
    // The copies of the codes go between the two lines, with their own
    // destructor traces, and not after the second one as members would.
    codeA.reset();
    codeB.reset();
    hopsim::destructorLine("~HitMatrix() executed");
}

// Returns -1 outside the matrix. In a matrix from computeHits no cell is negative, so -1 cannot be
// mistaken for a count there.
int HitMatrix::getByIndex(int row, int column) const {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return -1;
    // Cells lie row by row: with 4 columns, row 2, column 1 is cell 2 * 4 + 1 = 9. The cast comes
    // before the product, which may exceed the int range.
    return cells[static_cast<std::size_t>(row) * columns + column];
}

// Outside the matrix nothing is written and the result is false. Maximum, submaximum and mean are
// not updated here; computeHits sets them from its walk.
bool HitMatrix::setByIndex(int row, int column, int value) {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return false;
    cells[static_cast<std::size_t>(row) * columns + column] = value;
    return true;
}

// The vertical shifts that the first and last row stand for. They are labels only: getByIndex and
// setByIndex still count from 0.
void HitMatrix::setRowsRange(const int& first, const int& last) {
    rowsRangeFirst = first;
    rowsRangeLast = last;
}

void HitMatrix::setColumnsRange(const int& first, const int& last) {
    columnsRangeFirst = first;
    columnsRangeLast = last;
}

// Returns a new matrix that the caller must delete. Vertical shifts are its rows and horizontal
// shifts its columns.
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
    // Must precede the construction, which allocates all the cells at once.
    hopsim::requireAffordable(
        hopsim::sizeProduct(hopsim::sizeProduct(hopsim::countOf(rows), hopsim::countOf(columns)),
                            sizeof(int)),
        "a hit matrix of " + std::to_string(rows) + " x " + std::to_string(columns) + " cells");
    // Held by a unique_ptr until the end, so that an exception on the way frees the matrix.
    auto matrix = std::make_unique<HitMatrix>(rows, columns);
    // The matrix owns copies of both codes and does not depend on the lifetime of the caller's.
    matrix->codeA = std::make_unique<HopCode>(npA, nhA);
    matrix->codeB = std::make_unique<HopCode>(npB, nhB);
    *matrix->codeA = codeA;
    *matrix->codeB = codeB;
    // With nhA = 5 and nhB = 3 the shifts run from -2 to 4, which are the 5 + 3 - 1 = 7 rows.
    matrix->setRowsRange(1 - nhB, nhA - 1);
    matrix->setColumnsRange(1 - npB, npA - 1);

    // Every cell with a hit is visited once, so the walk's figures are those
    // of the whole matrix (a cell without hits changes none).
    HitMatrix& cells = *matrix;
    // The walk already gives the row index, but h is a signed shift: with npB = 4, shift -3 goes
    // to column 0 and shift 0 to column 3. Cells it does not visit keep the 0 of the constructor.
    const hitkernel::HitFigures figures = hitkernel::walkHits<true>(
        codeA, codeB, 1 - npB, npA - 1, [&cells, npB](int h, int rowIndex, int hits) {
            cells.setByIndex(rowIndex, h + npB - 1, hits);
        });
    matrix->setMaximum(figures.maximum);
    matrix->setSubMaximum(figures.subMaximum);
    matrix->setMean(figures.mean());
    line("computeHits(", addressA, ", ", addressB, ") executed");
    return matrix.release();
}

// With unequal periods the wrapped overlap would leave columns unpaired: for periods 7 and 5 at
// shift 1, columns 0 ... 5 of codeA find a partner and column 6 finds none.
void hitkernel::requireCommonPeriod(const HopCode& codeA, const HopCode& codeB) {
    if (codeA.tellPeriod() != codeB.tellPeriod()) {
        hopsim::refuse("periodic hits need codes of one period, not " +
                       std::to_string(codeA.tellPeriod()) + " and " +
                       std::to_string(codeB.tellPeriod()));
    }
}

// ---------------------------------------------------------------- HitStat

HitStat* computeStats(const HopCode& codeA, const HopCode& codeB) {
    // Runs the same non-periodic walk as computeHits but stores no matrix, so the figures agree
    // while memory stays small. The caller owns the record.
    return hitkernel::statOf(hitkernel::figuresOf(codeA, codeB)).release();
}

// ---------------------------------------------------------------- HitStatistics

namespace {

const char* const setParameterFunction =
    "void HitStatistics::setParameter(const int &, const int &, const int & = bOTH)";

}  // namespace

namespace {

// The rows of a table, once its entries (a record per pair, owned through a
// pointer) are known to be affordable.
std::size_t affordableRows(int rows, int columns) {
    // Counts each pair's pointer together with the record it may own later, although the
    // constructor creates only empty pointers.
    const std::uint64_t entries =
        hopsim::sizeProduct(hopsim::countOf(rows), hopsim::countOf(columns));
    constexpr std::uint64_t entryBytes = sizeof(std::unique_ptr<HitStat>) + sizeof(HitStat) + 16;
    hopsim::requireAffordable(hopsim::sizeProduct(entries, entryBytes),
                              "a statistics table of " + std::to_string(rows) + " x " +
                                  std::to_string(columns) + " pairs");
    return hopsim::countOf(rows);
}

}  // namespace

// The size check runs inside the initialiser of rowParameters, before the table is allocated. The
// size of stats is read from both parameter lists, so these must be initialised first.
HitStatistics::HitStatistics(int rows, int rowFamily, int columns, int columnFamily)
    : rowParameters(affordableRows(rows, columns), 0), rowFamily(rowFamily), rows(rows),
      columnParameters(static_cast<std::size_t>(columns > 0 ? columns : 0), 0),
      columnFamily(columnFamily), columns(columns), maxAverage(0.0), subMaxAverage(0.0),
      meanAverage(0.0), stats(rowParameters.size() * columnParameters.size()) {
    line("HitStatistics(", rows, ", ", rowFamily, ", ", columns, ", ", columnFamily, ")");
}

// Always refuses; the initialisers only give the members values until then.
HitStatistics::HitStatistics(HitStatistics&)
    : rowFamily(0), rows(0), columnFamily(0), columns(0), maxAverage(0.0), subMaxAverage(0.0),
      meanAverage(0.0) {
    line("HitStatistics(HitStatistics&)");
    hopsim::refuseExplained("a hit statistics table is not copied", hitmatrixModule,
                            "HitStatistics::HitStatistics(HitStatistics &)");
}

// The trace comes before the records are freed, since members are destroyed after the body.
HitStatistics::~HitStatistics() { hopsim::destructorLine("~HitStatistics()"); }

void HitStatistics::setParameter(const int& position, const int& value, const int& which) {
    // The range test relies on bOTH being the lowest selector and cODE_B the highest.
    if (which < bOTH || which > cODE_B) {
        line("error in HitStatistics::setParameter(", which, ", ", value, ")!");
        hopsim::refuseExplained("the selector " + std::to_string(which) + " names neither code set",
                                hitmatrixModule, setParameterFunction);
    }
    check(position >= 0, "position>=0", hitmatrixModule, setParameterFunction);
    if (which == bOTH || which == cODE_A) {
        check(position < rows, "position<rows", hitmatrixModule, setParameterFunction);
        rowParameters[position] = value;
        // A row parameter alone is not bound by the number of columns: in a table of 5 rows and 3
        // columns, position 4 is valid for cODE_A.
        if (which == cODE_A) return;
    }
    // Reached for cODE_B and, after the row is set, for bOTH, which gives row and column of one
    // position the same value.
    check(position < columns, "position<columns", hitmatrixModule, setParameterFunction);
    columnParameters[position] = value;
}
