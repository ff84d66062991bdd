// Time-hopping codes: the hop code base and its five families.
#ifndef HOPSIM_HOPCODE_H
#define HOPSIM_HOPCODE_H

#include <array>
#include <functional>
#include <vector>

#include "console.h"

// Family identifiers; 0 means no family.
inline constexpr int hCC_FAMILY = 1;
inline constexpr int pN_FAMILY = 2;
inline constexpr int pNF_FAMILY = 3;
inline constexpr int hCCX_FAMILY = 4;
inline constexpr int hCCSX_FAMILY = 5;

namespace hopsim {
// The primes p = 3m + 2 from 5 to 491 whose hyperbolic congruence families
// (period p - 1) the sweep over the number of hops visits; 479 is left out.
inline constexpr std::array<int, 47> sweptPrimes = {
    5,   11,  17,  23,  29,  41,  47,  53,  59,  71,  83,  89,  101, 107, 113, 131,
    137, 149, 167, 173, 179, 191, 197, 227, 233, 239, 251, 257, 263, 269, 281, 293,
    311, 317, 347, 353, 359, 383, 389, 401, 419, 431, 443, 449, 461, 467, 491};
}  // namespace hopsim

#include "thsequence.h"

namespace hopsim {

// The generator a pseudo-random code draws its hop values from, owned by
// whoever builds the code: every call gives the next value in 0 ... 2^31 - 1.
using HopGenerator = std::function<int()>;

// The console's generator: the C library's rand, never seeded, so every run
// repeats the same codes.
int libraryRand();

// Whether a hyperbolic congruence code holds its family index to
// 0 ... period, or takes any index (the reduced program's rule).
enum class HyperbolicIndex { checked, any };

// Whether a code writes its trace lines (constructor and destructor) on the
// trace sink: the console's codes do, a caller that builds codes for its own
// use (the package, a sweep run for it) builds them untraced.
enum class Trace { on, off };

}  // namespace hopsim

// A code of np columns (time frames) and nh rows (hop slots), stored as the
// occupied row of every column, or -1 for a column without a hop.
class HopCode {
public:
    HopCode(const int& np, const int& nh, hopsim::Trace trace = hopsim::Trace::on);
    // The code of these hop values, one per column (-1: no pulse), with
    // its family and index: any other hop value or an unknown family is
    // refused, naming it.
    HopCode(std::vector<int> hopValues, const int& nh, const int& family, const int& familyIndex,
            hopsim::Trace trace = hopsim::Trace::on);
    HopCode(HopCode& other);
    // Copies the hops into an array of the target's own, like the copy
    // constructor, but without its trace line.
    HopCode& operator=(const HopCode& other) = default;
    ~HopCode();

    bool getByIndex(int row, int column) const;
    bool setByIndex(int row, int column);
    void print() const;

    int tellPeriod() const { return np; }
    int tellHops() const { return nh; }
    int tellFamily() const { return family; }
    int tellFamilyIndex() const { return familyIndex; }

    // The hop value of a column, -1 (or below) for a column without a hop:
    // the hit kernel reads the pulses directly instead of testing cells.
    const int* tellHopValues() const { return hopValues.data(); }

    THSequence* giveTHSequence() const;

protected:
    int np;
    int nh;
    int family;
    int familyIndex;
    std::vector<int> hopValues;
    // Whether this code writes its trace lines: a copy or an assignment takes
    // the source's choice.
    bool traced = true;
};

class HyperHopCode : public HopCode {
public:
    HyperHopCode(const int& period_and_hops, const int& parameter,
                 hopsim::HyperbolicIndex rule = hopsim::HyperbolicIndex::checked,
                 hopsim::Trace trace = hopsim::Trace::on);
};

// The pseudo-random codes draw one value of `draw` per column.
class PNHopCode : public HopCode {
public:
    PNHopCode(const int& period, const int& hops,
              const hopsim::HopGenerator& draw = hopsim::libraryRand);
};

class PNFullHopCode : public HopCode {
public:
    PNFullHopCode(const int& period, const int& hops,
                  const hopsim::HopGenerator& draw = hopsim::libraryRand);
};

class HyperExtHopCode : public HopCode {
public:
    HyperExtHopCode(const int& multiplicity, const int& period, const int& parameter,
                    hopsim::Trace trace = hopsim::Trace::on);
};

class HyperSExtHopCode : public HopCode {
public:
    HyperSExtHopCode(const int& multiplicity, const int& period, const int& parameter,
                     hopsim::Trace trace = hopsim::Trace::on);
};

// A base code stored once and presented `extension` times, each presentation
// rotated left by one more column.
class ExtHopCode : public HopCode {
public:
    ExtHopCode(const int& extension, const int& np, const int& nh);
    bool getByIndex(int row, int column) const;
    void print() const;

protected:
    int extension;
};

namespace hopsim {

// The module name the code model's conditions are reported with.
inline constexpr const char* hopcodeModule = "hopcode";

// floor(n * r / 2^31) for the next value r of draw: a number in 0 ... n-1.
int scaledDraw(int n, const HopGenerator& draw);

// The hop values PNHopCode and PNFullHopCode draw, without building a code:
// one value of draw per column, in 0 ... hops - 1, every slot at most once
// in a full code (which needs hops >= period; refused otherwise, as a period
// or a number of hops below 1 is).
std::vector<int> pseudoRandomHops(int period, int hops, const HopGenerator& draw);
std::vector<int> pseudoRandomFullHops(int period, int hops, const HopGenerator& draw);

// Whether n is a prime: a deterministic test for every 64-bit number.
bool isPrime(long long n);

// The hop values of the hyperbolic congruence code of period p and
// parameter a, for any prime p + 1 and 0 <= a <= p (refused otherwise):
// column x - 1 holds (a * x^-1 mod (p + 1)) - 1.  HyperHopCode asks more of
// the period (a prime of the form 3m + 2), as the console always has.
std::vector<int> hyperbolicHops(int p, int a);

// The primitive roots modulo a prime p (refused otherwise), ascending.
std::vector<int> primitiveRoots(int p);

// The hop values of the Welch-Costas array of a prime p and a primitive root
// g modulo p (refused otherwise): column i = 0 ... p - 2 holds
// (g^i mod p) - 1, so every one of its p - 1 slots once.
std::vector<int> welchCostasHops(int p, int g);

// The hop values of the congruence code of a prime p, a multiplier a in
// 1 ... p - 1 and a degree n of 1, 2 or 3 (refused otherwise): column
// k = 0 ... p - 1 holds a * k^n mod p.
std::vector<int> congruenceHops(int p, int a, int degree);

// Every code of one of these constructions at once, as the functions above
// give them one by one and refused as they are, with what the codes share
// worked out once: row a - 1 the hyperbolic code of parameter a = 1 ... p,
// row k the Welch-Costas array of the k-th primitive root of p (ascending),
// row a - 1 the congruence code of multiplier a = 1 ... p - 1.
std::vector<std::vector<int>> hyperbolicFamilyHops(int p);
std::vector<std::vector<int>> welchCostasFamilyHops(int p);
std::vector<std::vector<int>> congruenceFamilyHops(int p, int degree);

}  // namespace hopsim

#endif
