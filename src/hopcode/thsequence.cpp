#include "thsequence.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "console.h"
#include "hopcode.h"
#include "parallel.h"
#include "sizes.h"

using hopsim::line;
using hopsim::lineBreaks;
using hopsim::putTo;
using hopsim::refuse;
using hopsim::TextBuffer;

namespace {

// The chips of a sequence, once their floats are known to be affordable.
std::size_t affordableChips(long long chips) {
    hopsim::requireAffordable(hopsim::sizeProduct(hopsim::countOf(chips), sizeof(float)),
                              "a sequence of " + std::to_string(chips) + " chips");
    return hopsim::countOf(chips);
}

// A sequence length that must fit in an int, or the run is refused.
int sequenceLength(long long chips, const char* what) {
    if (chips > INT_MAX) {
        hopsim::refuseBeyondRange(std::string(what) + " would have " + std::to_string(chips) +
                                  " chips, more than the int range holds");
    }
    return static_cast<int>(affordableChips(chips));
}

// Output chips of a correlation one thread sums at a time: the piece stays in
// the second-level cache while every left pulse adds its terms to it.
constexpr int pieceChips = 16384;
// Fewer pulse pairs than this are not worth waking the other threads for.
constexpr long long parallelPulsePairs = 1 << 20;

// One term of a correlation: the product in extended precision, the sum
// rounded to float after the addition.
inline float accumulate(float sum, float a, float b) {
    return static_cast<float>(static_cast<long double>(sum) +
                              static_cast<long double>(a) * static_cast<long double>(b));
}

// Positions of the non-zero chips; false when a chip is not finite, since a
// zero chip times an infinite one is no exact zero term.
bool nonZeroPositions(const float* chips, int length, std::vector<int>& positions) {
    positions.clear();
    for (int i = 0; i < length; ++i) {
        if (chips[i] == 0.0f) continue;
        if (!std::isfinite(chips[i])) return false;
        positions.push_back(i);
    }
    return true;
}

void dumpChips(std::ostream& out, const std::vector<float>& chips, int frameLength) {
    TextBuffer text(out);
    text << "[ ";
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (i > 0 && frameLength != 0 && static_cast<long long>(i) % frameLength == 0) {
            text << "| ";
        }
        text << chips[i] << ' ';
    }
}

}  // namespace

THSequence::THSequence(int length, int frameLength, float maximum, float submaximum,
                       int nonZeroCount, float nonZeroSum)
    : length(length < 0 ? 0 : length), frameLength(frameLength), maximum(maximum),
      submaximum(submaximum), nonZeroCount(nonZeroCount), nonZeroSum(nonZeroSum),
      chips(affordableChips(this->length), 0.0f) {}

THSequence::THSequence(int length, const float* values, int frameLength)
    : length(length < 0 ? 0 : length), frameLength(frameLength), maximum(0.0f), submaximum(0.0f),
      nonZeroCount(0), nonZeroSum(0.0f), chips(values, values + this->length) {
    for (const float x : chips) {
        if (x == 0.0f) continue;
        if (x > maximum) {
            submaximum = maximum;
            maximum = x;
        } else if (x != maximum && x > submaximum) {
            submaximum = x;
        }
        ++nonZeroCount;
        nonZeroSum += x;
    }
}

float THSequence::getChip(const int& index) const {
    if (index < 0 || index >= length) return 0.0f;
    return chips[static_cast<std::size_t>(index)];
}

bool THSequence::setChip(int index, float value) {
    if (index < 0 || index >= length) return false;
    chips[static_cast<std::size_t>(index)] = value;
    return true;
}

void THSequence::flip() {
    line("THSequence::flip() ");
    lineBreaks();
    std::reverse(chips.begin(), chips.end());
}

void THSequence::print() const {
    line("THSequence::print() ");
    lineBreaks();
    dumpChips(hopsim::traceOut(), chips, frameLength);
    line("]");
    lineBreaks();
}

void THSequence::print(const char* fileName) const {
    hopsim::ScriptFile file(fileName);
    dumpChips(file.stream(), chips, 0);
    file.line("];");
    file.line();
}

float THSequence::tellRmean() const {
    if (nonZeroCount == 0) return 0.0f;
    return static_cast<float>(static_cast<long double>(nonZeroSum) /
                              static_cast<long double>(nonZeroCount));
}

THSequence& THSequence::operator+=(const THSequence& other) {
    if (frameLength != other.frameLength || length != other.length) {
        frameLength = 0;
        nonZeroCount = 0;
    }
    // A shorter right operand reads as 0 past its end.
    const int common = std::min(length, other.length);
    for (int i = 0; i < common; ++i) chips[i] += other.chips[i];
    if (nonZeroCount != 0) {
        nonZeroSum += other.nonZeroSum;
        nonZeroCount += other.nonZeroCount;
    }
    return *this;
}

THSequence THSequence::operator+(const THSequence& other) const {
    const bool matching = frameLength == other.frameLength && length == other.length;
    std::vector<float> sums(chips);
    const int common = std::min(length, other.length);
    for (int i = 0; i < common; ++i) sums[i] += other.chips[i];
    return THSequence(length, sums.data(), matching ? frameLength : 0);
}

THSequence THSequence::operator*(const THSequence& other) const {
    return hopsim::correlation(*this, other);
}

THSequence hopsim::correlation(const THSequence& x, const THSequence& y, const Control& control) {
    std::vector<int> left;
    std::vector<int> right;
    const int length = x.tellLength();
    if (!nonZeroPositions(x.tellChips(), length, left) ||
        !nonZeroPositions(y.tellChips(), y.tellLength(), right)) {
        return directCorrelation(x, y);
    }
    const int resultLength =
        sequenceLength(static_cast<long long>(length) + y.tellLength() - 1, "a correlation");
    std::vector<float> sums(static_cast<std::size_t>(resultLength), 0.0f);
    const float* a = x.tellChips();
    const float* b = y.tellChips();
    std::atomic<int> summed{0};
    const int pieces = (resultLength + pieceChips - 1) / pieceChips;
    const long long pulsePairs =
        static_cast<long long>(left.size()) * static_cast<long long>(right.size());
    const bool worthThreads = pulsePairs >= parallelPulsePairs;
    // Only pulse pairs contribute.  Every piece of output chips is summed by
    // one thread, and a chip meets its pairs in ascending left position, the
    // order of the full loop, so every sum rounds alike.
    forEachInParallel(
        static_cast<std::size_t>(pieces), worthThreads ? pulsePairs : 0,
        [&](std::size_t k) {
            control.checkStop();
            const int first = static_cast<int>(k) * pieceChips;
            const int end = std::min(first + pieceChips, resultLength);
            for (const int j : left) {
                // Output chip shift + i takes the pair (j, i).
                const int shift = length - 1 - j;
                const auto from = std::lower_bound(right.begin(), right.end(), first - shift);
                const auto to = std::lower_bound(from, right.end(), end - shift);
                float* row = sums.data() + shift;
                const float aj = a[j];
                for (auto i = from; i != to; ++i) row[*i] = accumulate(row[*i], aj, b[*i]);
            }
            if (control.progress) {
                control.progress(summed.fetch_add(1, std::memory_order_relaxed) + 1, pieces);
            }
        },
        control.threads);
    return THSequence(resultLength, sums.data(), 0);
}

std::vector<double> hopsim::correlation(const std::vector<double>& a,
                                        const std::vector<double>& b) {
    const int la = sequenceLength(static_cast<long long>(a.size()), "a sequence");
    const int lb = sequenceLength(static_cast<long long>(b.size()), "a sequence");
    const int resultLength = sequenceLength(static_cast<long long>(la) + lb - 1, "a correlation");
    std::vector<double> sums(static_cast<std::size_t>(resultLength), 0.0);
    auto finite = [](const std::vector<double>& chips) {
        return std::all_of(chips.begin(), chips.end(), [](double x) { return std::isfinite(x); });
    };
    if (!finite(a) || !finite(b)) {
        // 0 x inf is no zero term: every chip pair takes part.
        for (int j = 0; j < la; ++j) {
            for (int i = 0; i < lb; ++i)
                sums[static_cast<std::size_t>(i - j + la - 1)] += a[j] * b[i];
        }
        return sums;
    }
    std::vector<int> right;
    for (int i = 0; i < lb; ++i) {
        if (b[i] != 0.0) right.push_back(i);
    }
    // Only pulse pairs contribute, each output chip in ascending j.
    for (int j = 0; j < la; ++j) {
        if (a[j] == 0.0) continue;
        double* const row = sums.data() + (la - 1 - j);
        for (const int i : right) row[i] += a[j] * b[i];
    }
    return sums;
}

THSequence directCorrelation(const THSequence& a, const THSequence& b) {
    const int la = a.tellLength();
    const int lb = b.tellLength();
    const int resultLength = sequenceLength(static_cast<long long>(la) + lb - 1, "a correlation");
    std::vector<float> sums(static_cast<std::size_t>(resultLength), 0.0f);
    const float* ac = a.tellChips();
    const float* bc = b.tellChips();
    for (int s = 1 - la; s <= lb - 1; ++s) {
        float sum = 0.0f;
        const int last = std::min(la - 1, lb - s - 1);
        for (int j = std::max(0, -s); j <= last; ++j) sum = accumulate(sum, ac[j], bc[j + s]);
        sums[static_cast<std::size_t>(s + la - 1)] = sum;
    }
    return THSequence(resultLength, sums.data(), 0);
}

THSequence THSequence::operator*(const float& factor) const {
    std::vector<float> scaled(chips.size());
    for (std::size_t i = 0; i < chips.size(); ++i) scaled[i] = factor * chips[i];
    return THSequence(length, scaled.data(), frameLength);
}

void THSequence::operator=(const THSequence& other) {
    if (this == &other) return;
    length = other.length;
    chips = other.chips;
    frameLength = other.frameLength;
    nonZeroSum = other.nonZeroSum;
    nonZeroCount = other.nonZeroCount;
    maximum = other.maximum;
    submaximum = other.submaximum;
}

THSequence& THSequence::operator<<(const THSequence& other) {
    if (frameLength != other.frameLength) frameLength = 0;
    const int newLength =
        sequenceLength(static_cast<long long>(length) + other.length, "a concatenation");
    // The chip array grows geometrically, so a chain of appends copies each
    // chip a bounded number of times on average.
    if (this == &other) {
        const std::size_t old = chips.size();
        chips.resize(old * 2);
        std::copy(chips.begin(), chips.begin() + static_cast<std::ptrdiff_t>(old),
                  chips.begin() + static_cast<std::ptrdiff_t>(old));
    } else {
        chips.insert(chips.end(), other.chips.begin(), other.chips.end());
    }
    length = newLength;
    nonZeroCount += other.nonZeroCount;
    nonZeroSum += other.nonZeroSum;
    return *this;
}

THSequence* HopCode::giveTHSequence() const {
    const int chipCount = sequenceLength(np > 0 && nh > 0 ? static_cast<long long>(np) * nh : 0,
                                         "the chip sequence of a code");
    // A column without a hop (-1 or below) is an empty frame: only the pulses
    // actually placed count in the figures.
    int pulses = 0;
    for (int i = 0; i < np; ++i) {
        if (hopValues[i] >= 0 && hopValues[i] < nh) ++pulses;
    }
    auto sequence = std::make_unique<THSequence>(chipCount, nh, pulses > 0 ? 1.0f : 0.0f, 0.0f,
                                                 pulses, static_cast<float>(pulses));
    if (chipCount == 0) return sequence.release();
    for (int i = 0; i < np; ++i) {
        const int hop = hopValues[i];
        if (hop >= 0 && hop < nh) sequence->setChip(i * nh + hop, 1.0f);
    }
    return sequence.release();
}
