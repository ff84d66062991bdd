// Chip sequences: one float per chip, a frame length for display, and stored
// figures of the non-zero chips (maximum, submaximum, count and sum).
#ifndef HOPSIM_THSEQUENCE_H
#define HOPSIM_THSEQUENCE_H

#include <limits>
#include <vector>

#include "control.h"

// The correlations and the pulse samples round through long double: the
// figures and scripts the program writes are those of x86-64's 80-bit long
// double (a 64-bit mantissa); another width changes their last digits.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the results are those of the 80-bit long double of x86-64");

class THSequence {
public:
    // length zero chips; the frame length and the four figures are stored as
    // given, unchecked.
    THSequence(int length, int frameLength, float maximum, float submaximum, int nonZeroCount,
               float nonZeroSum);
    // Copies the first length values and computes the figures from them.
    THSequence(int length, const float* values, int frameLength);
    THSequence(const THSequence& other) = default;
    ~THSequence() = default;

    float getChip(const int& index) const;
    bool setChip(int index, float value);
    void flip();
    void print() const;
    void print(const char* fileName) const;

    int tellLength() const { return length; }
    float tellMaximum() const { return maximum; }
    float tellSubmaximum() const { return submaximum; }
    float tellRmean() const;
    int tellFrameLength() const { return frameLength; }
    int tellNonZeroCount() const { return nonZeroCount; }
    float tellNonZeroSum() const { return nonZeroSum; }
    // The chip array itself, chip 0 first, for loops that walk every chip.
    const float* tellChips() const { return chips.data(); }

    THSequence& operator+=(const THSequence& other);
    THSequence operator+(const THSequence& other) const;
    // Full cross-correlation: chip k sums this[j] * other[j + k - length + 1].
    THSequence operator*(const THSequence& other) const;
    THSequence operator*(const float& factor) const;
    void operator=(const THSequence& other);
    THSequence& operator<<(const THSequence& other);

private:
    int length;
    int frameLength;
    float maximum;
    float submaximum;
    int nonZeroCount;
    float nonZeroSum;
    std::vector<float> chips;
};

// The cross-correlation a * b as the plain La x Lb double loop over every chip
// pair: the reference the pulse-walking product is measured against, and what
// the product falls back on when a chip is not finite (0 x inf is no zero term).
THSequence directCorrelation(const THSequence& a, const THSequence& b);

namespace hopsim {
// a * b on at most control.threads threads.  control.progress hears how many
// pieces of the output chips are summed, from the threads that sum them,
// several at once; what it throws, or a raised stop (the Failure of a stop),
// ends the product at the next piece and reaches the caller.
THSequence correlation(const THSequence& a, const THSequence& b, const Control& control = {});

// The same cross-correlation of chips held in double precision, summed in
// double in the order of the full loop (ascending j for every output chip).
std::vector<double> correlation(const std::vector<double>& a, const std::vector<double>& b);
}  // namespace hopsim

#endif
