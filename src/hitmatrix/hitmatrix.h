// Hits between codes: the hit matrix, the hit statistics and their reports.
#ifndef HOPSIM_HITMATRIX_H
#define HOPSIM_HITMATRIX_H

#include <memory>
#include <vector>

#include "hopcode.h"

namespace hopsim {
// The module name the hit analysis's conditions are reported with.
inline constexpr const char* hitmatrixModule = "hitmatrix";
}  // namespace hopsim

// Selectors of HitStatistics::setParameter.
inline constexpr int bOTH = 0;
inline constexpr int cODE_A = 1;
inline constexpr int cODE_B = 2;

// The system's own integer minimum and maximum: b when both are equal.
int min(int a, int b);
int max(int a, int b);

// The hit counts of two codes for every relative shift: row index is the
// vertical shift + nhB - 1, column index the horizontal shift + npB - 1.
class HitMatrix {
public:
    HitMatrix(int rows, int columns);
    // Copies the counts and the three figures; the copy has zero ranges and
    // no code copies of its own.
    HitMatrix(HitMatrix& other);
    HitMatrix& operator=(const HitMatrix&) = delete;
    ~HitMatrix();

    int getByIndex(int row, int column) const;
    bool setByIndex(int row, int column, int value);

    int tellMaximum() const { return maximum; }
    int tellSubMaximum() const { return subMaximum; }
    void setMaximum(int value) { maximum = value; }
    void setSubMaximum(int value) { subMaximum = value; }
    void setMean(double value) { mean = value; }
    void setRowsRange(const int& first, const int& last);
    void setColumnsRange(const int& first, const int& last);

    void print();
    void print(const char* filename);

private:
    friend HitMatrix* computeHits(const HopCode& codeA, const HopCode& codeB);

    int rows;
    int columns;
    int rowsRangeFirst;
    int rowsRangeLast;
    int columnsRangeFirst;
    int columnsRangeLast;
    int maximum;
    int subMaximum;
    double mean;
    std::vector<int> cells;
    std::unique_ptr<HopCode> codeA;
    std::unique_ptr<HopCode> codeB;
};

// A new matrix of every hit count between codeA and codeB; the caller owns it.
HitMatrix* computeHits(const HopCode& codeA, const HopCode& codeB);

// The three figures of one pair of codes.
class HitStat {
public:
    HitStat() = default;

    int tellMaximum() const { return maximum; }
    int tellSubMaximum() const { return subMaximum; }
    double tellMean() const { return mean; }
    void setMaximum(int value) { maximum = value; }
    void setSubMaximum(int value) { subMaximum = value; }
    void setMean(double value) { mean = value; }

private:
    int maximum = 0;
    int subMaximum = 0;
    double mean = 0.0;
};

// One swept parameter value and the three averages obtained for it.
class HitStatParameter {
public:
    HitStatParameter() = default;

    int tellParameter() const { return parameter; }
    double tellMaxAverage() const { return maxAverage; }
    double tellSubMaxAverage() const { return subMaxAverage; }
    double tellMeanAverage() const { return meanAverage; }
    void setParameter(const int& value) { parameter = value; }
    void setMaxAverage(double value) { maxAverage = value; }
    void setSubMaxAverage(double value) { subMaxAverage = value; }
    void setMeanAverage(double value) { meanAverage = value; }

private:
    int parameter = 0;
    double maxAverage = 0.0;
    double subMaxAverage = 0.0;
    double meanAverage = 0.0;
};

// The figures of every pair (row code r, column code c), with the family and
// the parameter of every row and column and three averages over the table.
class HitStatistics {
public:
    HitStatistics(int rows, int rowFamily, int columns, int columnFamily);
    // Copying a table is refused, with its explanation on the trace sink.
    HitStatistics(HitStatistics& other);
    HitStatistics& operator=(const HitStatistics&) = delete;
    ~HitStatistics();

    void setParameter(const int& position, const int& value, const int& which = bOTH);
    void setMaxAverage(double value) { maxAverage = value; }
    void setSubMaxAverage(double value) { subMaxAverage = value; }
    void setMeanAverage(double value) { meanAverage = value; }

    void print();
    void print(const char* filename);
    void printMax();
    void printSubMax();
    void printMean();

private:
    std::vector<int> rowParameters;
    int rowFamily;
    int rows;
    std::vector<int> columnParameters;
    int columnFamily;
    int columns;
    double maxAverage;
    double subMaxAverage;
    double meanAverage;

public:
    // Pair (row r, column c) is entry r * columns + c; the table owns what
    // the entries hold.
    std::vector<std::unique_ptr<HitStat>> stats;
};

// A new record of the three figures of codeA against codeB; the caller owns it.
HitStat* computeStats(const HopCode& codeA, const HopCode& codeB);

#endif
