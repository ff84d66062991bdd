/*
 * Computes hop sequences, one slot number per column, by arithmetic modulo a prime or from random
 * draws, and prints them as 0/1 grids. The free functions return plain vectors, while the HopCode
 * classes keep a sequence as a member and share the fill helpers with them. Arguments must be
 * checked before a fill helper runs, since the helpers do not check them. In the classes that
 * generate a sequence, the base constructor first sets every column to -1, meaning no hop, and the
 * derived constructor then checks and fills.
 */
#include "hopcode.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "sizes.h"

using hopsim::check;
using hopsim::countOf;
using hopsim::hopcodeModule;
using hopsim::line;
using hopsim::lineBreaks;
using hopsim::refuse;
using hopsim::requireAffordable;

namespace {

// Writes the 0/1 grid of a code: the highest row first, every digit followed
// by one blank.  occupied(row, column) answers the occupancy test.
template <class Occupied>
void printGrid(int rows, long long columns, Occupied occupied) {
    std::string gridLine;
    for (int row = rows - 1; row >= 0; --row) {
        gridLine.clear();
        for (long long column = 0; column < columns; ++column) {
            gridLine += occupied(row, static_cast<int>(column)) ? "1 " : "0 ";
        }
        line(gridLine);
    }
}

// A hyperbolic congruence code of period p is full when p + 1 is a prime
// leaving remainder 2 when divided by 3; otherwise the code is refused, with
// its explanation on the trace sink.
// An untraced code is refused without the explanation.
void requireFullCode(int p, const char* function, bool traced) {
    // Widened before 1 is added, since p may be the largest int. p = 4 passes (5 is prime, 5 mod 3
    // is 2); p = 6 does not (7 mod 3 is 1).
    const long long modulus = static_cast<long long>(p) + 1;
    if (hopsim::isPrime(modulus) && modulus % 3 == 2) return;
    if (traced) {
        lineBreaks();
        line(
            "The value introduced for the period and number of hops does not guarantee a full "
            "code!");
        line("You need a prime of the form 3m+2 decremented by 1.");
        lineBreaks();
    }
    hopsim::refuseExplained("the period " + std::to_string(p) +
                                " has no full hyperbolic congruence code: " +
                                std::to_string(modulus) + " is no prime of the form 3m+2",
                            hopcodeModule, function);
}

// The inverse of every x in 1 ... p modulo the prime p + 1.
std::vector<long long> inversesModulo(int p) {
    const long long modulus = static_cast<long long>(p) + 1;
    hopsim::requireAffordable(hopsim::sizeProduct(hopsim::countOf(modulus), sizeof(long long)),
                              "the inverses modulo " + std::to_string(modulus));
    std::vector<long long> inverse(static_cast<std::size_t>(modulus), 0);
    if (p >= 1) inverse[1] = 1;
    for (long long x = 2; x <= p; ++x) {
        // Since modulus = (modulus / x) * x + modulus % x, the inverse of x is -(modulus / x)
        // times the inverse of modulus % x. That remainder is below x, so its inverse is already
        // in the table, and it is not 0 because the modulus is prime. For p = 4 and x = 3: 5 - 1 *
        // inverse[2] = 5 - 3 = 2, and 3 * 2 leaves 1 modulo 5.
        inverse[x] = (modulus - (modulus / x) * inverse[modulus % x] % modulus) % modulus;
    }
    return inverse;
}

// Column x - 1 of a hyperbolic congruence block of parameter a holds
// (a * x^-1 mod (p + 1)) - 1; the remainder truncates toward zero, so a
// negative parameter gives hop values below -1, which occupy no row.
void fillHyperbolicBlock(int* block, int p, long long a, const std::vector<long long>& inverse) {
    const long long modulus = static_cast<long long>(p) + 1;
    for (int x = 1; x <= p; ++x) {
        // With p = 4 and a = 1 the inverses 1, 3, 2, 4 give the hop values 0, 2, 1, 3. A parameter
        // of 0 gives -1 in every column, an empty block.
        block[x - 1] = static_cast<int>(a * inverse[x] % modulus) - 1;
    }
}

// m * p columns of an extended code.  The multiplicity is refused before
// anything is built: it divides the base period, and block 0 needs p columns.
int extendedColumns(int multiplicity, int period) {
    if (multiplicity < 1) {
        refuse("the multiplicity of an extended code must be at least 1, not " +
               std::to_string(multiplicity));
    }
    // Multiplied in 64 bits so that an overflow is seen before the narrowing. The extended
    // constructors call this for a base class argument, so a refusal comes before their trace
    // lines.
    const long long columns = static_cast<long long>(multiplicity) * period;
    if (columns > INT_MAX || columns < INT_MIN) {
        hopsim::refuseBeyondRange("an extended code of multiplicity " +
                                  std::to_string(multiplicity) + " and base period " +
                                  std::to_string(period) +
                                  " has more columns than the int range holds");
    }
    return static_cast<int>(columns);
}

void requirePseudoRandomSize(int period, int hops) {
    if (period < 1 || hops < 1) {
        refuse(
            "a pseudo-random code needs a period and a number of hops of at least 1 "
            "(period " +
            std::to_string(period) + ", hops " + std::to_string(hops) + ")");
    }
}

// The columns of a code, once its hop values are known to be affordable.
std::size_t affordableColumns(int np) {
    hopsim::requireAffordable(hopsim::sizeProduct(hopsim::countOf(np), sizeof(int)),
                              "a code of " + std::to_string(np) + " columns");
    return hopsim::countOf(np);
}

}  // namespace

namespace hopsim {

// Draws from the C library's process-wide generator, so the values depend on the std::srand seed
// and on other std::rand calls in the program.
int libraryRand() { return std::rand(); }

namespace {

std::uint64_t productModulo(std::uint64_t a, std::uint64_t b, std::uint64_t modulus) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % modulus);
}

// Square and multiply: result * base^exponent keeps its remainder through the loop, so result
// alone is the answer once the exponent is 0. For 3^5 modulo 7 result goes 1, 3, 3, 5.
std::uint64_t powerModulo(std::uint64_t base, std::uint64_t exponent, std::uint64_t modulus) {
    std::uint64_t result = 1;
    base %= modulus;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) result = productModulo(result, base, modulus);
        base = productModulo(base, base, modulus);
    }
    return result;
}

}  // namespace

bool isPrime(long long n) {
    if (n < 2) return false;
    // The first twelve primes as witnesses decide every n below 3.3 * 10^24.
    constexpr std::array<std::uint64_t, 12> witnesses = {2,  3,  5,  7,  11, 13,
                                                         17, 19, 23, 29, 31, 37};
    const auto number = static_cast<std::uint64_t>(n);
    // Settles the multiples of a witness, so the rounds below see only an odd number above 37. A
    // witness that number divides would give x = 0 there and make a prime look composite.
    for (const std::uint64_t p : witnesses) {
        if (number % p == 0) return number == p;
    }
    std::uint64_t odd = number - 1;
    int twos = 0;
    for (; (odd & 1) == 0; odd >>= 1) ++twos;
    for (const std::uint64_t witness : witnesses) {
        std::uint64_t x = powerModulo(witness, odd, number);
        if (x == 1 || x == number - 1) continue;
        bool composite = true;
        // A prime must reach number - 1 by repeated squaring here. For 41, where 40 is 5 * 2^3,
        // witness 2 starts at 2^5 = 32, whose square leaves 40, so it passes after one squaring.
        for (int k = 1; k < twos && composite; ++k) {
            x = productModulo(x, x, number);
            composite = x != number - 1;
        }
        if (composite) return false;
    }
    return true;
}

namespace {

// The period of a hyperbolic congruence code: p + 1 a prime.
void requireHyperbolicPeriod(int p) {
    if (p < 1)
        refuse("the period of a hyperbolic congruence code must be at least 1, not " +
               std::to_string(p));
    // Weaker than requireFullCode, which also wants remainder 2 modulo 3: p = 6 is accepted here
    // because 7 is prime.
    const long long modulus = static_cast<long long>(p) + 1;
    if (!isPrime(modulus)) {
        refuse("the period " + std::to_string(p) +
               " has no hyperbolic congruence code: " + std::to_string(modulus) + " is no prime");
    }
}

// The hop values of `codes` codes of `columns` columns each, refused before
// they are allocated where the run cannot hold them.
std::vector<std::vector<int>> affordableRows(std::size_t codes, int columns,
                                             const std::string& what) {
    requireAffordable(sizeProduct(sizeProduct(codes, countOf(columns)), sizeof(int)), what);
    return std::vector<std::vector<int>>(codes, std::vector<int>(countOf(columns)));
}

}  // namespace

std::vector<int> hyperbolicHops(int p, int a) {
    requireHyperbolicPeriod(p);
    // Parameter 0 is accepted and gives a code whose columns are all -1; the family below starts
    // at 1 and leaves it out.
    if (a < 0 || a > p) {
        refuse("the parameter of a hyperbolic congruence code of period " + std::to_string(p) +
               " lies in 0 ... " + std::to_string(p) + ", not " + std::to_string(a));
    }
    std::vector<int> hops(affordableColumns(p));
    fillHyperbolicBlock(hops.data(), p, a, inversesModulo(p));
    return hops;
}

std::vector<std::vector<int>> hyperbolicFamilyHops(int p) {
    requireHyperbolicPeriod(p);
    std::vector<std::vector<int>> codes = affordableRows(
        countOf(p), p, "the " + std::to_string(p) + " codes of period " + std::to_string(p));
    // The inverses depend on p alone, so one table serves the whole family; the code of parameter
    // a stands at index a - 1.
    const std::vector<long long> inverses = inversesModulo(p);
    for (int a = 1; a <= p; ++a) fillHyperbolicBlock(codes[a - 1].data(), p, a, inverses);
    return codes;
}

namespace {

void requirePrime(int p, const char* what) {
    if (!isPrime(p)) refuse(std::string(what) + " needs a prime p, not " + std::to_string(p));
}

// The distinct prime factors of n >= 1.
std::vector<long long> primeFactors(long long n) {
    std::vector<long long> factors;
    // Each factor is divided out completely, so a composite d never divides what remains, and a
    // rest above 1 is itself prime: 12 gives 2, then the rest 3. For n = 1 the list is empty.
    for (long long d = 2; d * d <= n; ++d) {
        if (n % d != 0) continue;
        factors.push_back(d);
        while (n % d == 0) n /= d;
    }
    if (n > 1) factors.push_back(n);
    return factors;
}

// Whether g generates the multiplicative group modulo the prime p: no
// (p - 1) / q-th power of it is 1, for any prime factor q of p - 1.
bool isPrimitiveRoot(long long g, int p, const std::vector<long long>& factors) {
    // Brings a negative g into 0 ... p - 1. With p = 7 the factors of 6 are 2 and 3: g = 3 leaves
    // 3^3 = 6 and 3^2 = 2 and is a root, while g = 2 leaves 2^3 = 1 and is not.
    const long long residue = ((g % p) + p) % p;
    if (residue == 0) return false;
    for (const long long q : factors) {
        if (powerModulo(residue, (p - 1) / q, p) == 1) return false;
    }
    return true;
}

}  // namespace

std::vector<int> primitiveRoots(int p) {
    requirePrime(p, "a primitive root");
    const std::vector<long long> factors = primeFactors(p - 1LL);
    std::vector<int> roots;
    // Starts at 1 because that is the only root for p = 2. For p = 7 the roots are 3 and 5.
    for (int g = 1; g < p; ++g) {
        if (isPrimitiveRoot(g, p, factors)) roots.push_back(g);
    }
    return roots;
}

namespace {

// Column i holds (g^i mod p) - 1.
void fillWelchCostas(std::vector<int>& hops, int p, long long root) {
    // Starts at g^0. With p = 7 and root 3 the powers 1, 3, 2, 6, 4, 5 give the hops 0, 2, 1, 5,
    // 3, 4; a primitive root meets each slot once.
    long long power = 1;
    for (int& hop : hops) {
        hop = static_cast<int>(power - 1);
        power = power * root % p;
    }
}

// Column k holds a * k^n mod p, the powers k^n mod p given.
void fillCongruence(std::vector<int>& hops, int p, int a, const std::vector<long long>& powers) {
    for (int k = 0; k < p; ++k) {
        // With p = 5, a = 2 and the squares 0, 1, 4, 4, 1 the hops are 0, 2, 3, 3, 2, so slots may
        // repeat. Column 0 is in slot 0 for every a.
        hops[static_cast<std::size_t>(k)] =
            static_cast<int>(a * powers[static_cast<std::size_t>(k)] % p);
    }
}

void requireCongruence(int p, int degree) {
    if (degree < 1 || degree > 3) {
        refuse("a congruence code has the degree 1, 2 or 3, not " + std::to_string(degree));
    }
    requirePrime(p, "a congruence code");
}

// k^degree mod p for k = 0 ... p - 1.
std::vector<long long> powersModulo(int p, int degree) {
    std::vector<long long> powers(countOf(p));
    for (int k = 0; k < p; ++k) {
        powers[static_cast<std::size_t>(k)] = static_cast<long long>(powerModulo(k, degree, p));
    }
    return powers;
}

}  // namespace

std::vector<int> welchCostasHops(int p, int g) {
    requirePrime(p, "a Welch-Costas array");
    if (!isPrimitiveRoot(g, p, primeFactors(p - 1LL))) {
        refuse("a Welch-Costas array of the prime " + std::to_string(p) +
               " needs a primitive root g modulo " + std::to_string(p) + ", not " +
               std::to_string(g));
    }
    std::vector<int> hops(affordableColumns(p - 1));
    // isPrimitiveRoot judges g by its residue, so the fill gets that residue too: for p = 7 a g of
    // -4 builds the array of g = 3.
    fillWelchCostas(hops, p, ((static_cast<long long>(g) % p) + p) % p);
    return hops;
}

std::vector<std::vector<int>> welchCostasFamilyHops(int p) {
    requirePrime(p, "a Welch-Costas array");
    const std::vector<int> roots = primitiveRoots(p);
    std::vector<std::vector<int>> codes =
        affordableRows(roots.size(), p - 1, "the Welch-Costas arrays of " + std::to_string(p));
    for (std::size_t k = 0; k < roots.size(); ++k) fillWelchCostas(codes[k], p, roots[k]);
    return codes;
}

std::vector<int> congruenceHops(int p, int a, int degree) {
    requireCongruence(p, degree);
    if (a < 1 || a >= p) {
        refuse("the multiplier of a congruence code of the prime " + std::to_string(p) +
               " lies in 1 ... " + std::to_string(p - 1) + ", not " + std::to_string(a));
    }
    std::vector<int> hops(affordableColumns(p));
    fillCongruence(hops, p, a, powersModulo(p, degree));
    return hops;
}

std::vector<std::vector<int>> congruenceFamilyHops(int p, int degree) {
    requireCongruence(p, degree);
    std::vector<std::vector<int>> codes =
        affordableRows(countOf(p - 1), p, "the congruence codes of " + std::to_string(p));
    const std::vector<long long> powers = powersModulo(p, degree);
    for (int a = 1; a < p; ++a) fillCongruence(codes[a - 1], p, a, powers);
    return codes;
}

// Maps a draw r in 0 ... 2^31 - 1 to 0 ... n - 1 for n of at least 1: n = 10 and r = 2^30 give 5.
// The bound rests on the generator keeping to that range.
int scaledDraw(int n, const HopGenerator& draw) {
    // n * r needs up to 62 bits; the shift is the exact division by 2^31.
    return static_cast<int>((static_cast<long long>(n) * draw()) >> 31);
}

namespace {

void fillPseudoRandom(std::vector<int>& values, int hops, const HopGenerator& draw) {
    for (int& value : values) value = scaledDraw(hops, draw);
}

void fillPseudoRandomFull(std::vector<int>& values, int hops, const HopGenerator& draw) {
    requireAffordable(countOf(hops), "the slots of " + std::to_string(hops) + " hops");
    std::vector<char> taken(static_cast<std::size_t>(hops), 0);
    const int period = static_cast<int>(values.size());
    for (int column = 0; column < period; ++column) {
        // At this point hops - column slots are free, and e is drawn below that number. Callers
        // ensure hops >= period, which keeps the number at 1 or more.
        const int e = scaledDraw(hops - column, draw);
        int slot = e;
        // A draw that names a free slot takes it directly. Otherwise free slots are counted from
        // the bottom: with only slot 1 taken and e = 1, slot 2 is chosen. The scan ends inside the
        // array because more than e slots are free.
        if (taken[slot]) {
            // The free slot with exactly e free slots below it.
            int freeBelow = 0;
            for (slot = 0;; ++slot) {
                if (taken[slot]) continue;
                if (freeBelow == e) break;
                ++freeBelow;
            }
        }
        taken[slot] = 1;
        values[column] = slot;
    }
}

}  // namespace

std::vector<int> pseudoRandomHops(int period, int hops, const HopGenerator& draw) {
    requirePseudoRandomSize(period, hops);
    std::vector<int> values(affordableColumns(period));
    fillPseudoRandom(values, hops, draw);
    return values;
}

std::vector<int> pseudoRandomFullHops(int period, int hops, const HopGenerator& draw) {
    requirePseudoRandomSize(period, hops);
    if (hops < period) {
        refuse("a full pseudo-random code needs at least as many hops as columns, not " +
               std::to_string(hops) + " hops for " + std::to_string(period) + " columns");
    }
    std::vector<int> values(affordableColumns(period));
    fillPseudoRandomFull(values, hops, draw);
    return values;
}

}  // namespace hopsim

// family and familyIndex stay 0 until a derived constructor sets them. The size is checked before
// the vector is allocated, so a refused one writes no trace line.
HopCode::HopCode(const int& np, const int& nh, hopsim::Trace trace)
    : np(np), nh(nh), family(0), familyIndex(0), hopValues(affordableColumns(np), -1),
      traced(trace == hopsim::Trace::on) {
    if (traced) line("HopCode(", np, ", ", nh, ")");
}

// Adopts hop values computed elsewhere. np reads the parameter's size, so it must be initialised
// before the member takes the parameter over.
HopCode::HopCode(std::vector<int> hopValues, const int& nh, const int& family,
                 const int& familyIndex, hopsim::Trace trace)
    : np(hopsim::requireInt(static_cast<long long>(hopValues.size()), "the period of a code")),
      nh(nh), family(family), familyIndex(familyIndex), hopValues(std::move(hopValues)),
      traced(trace == hopsim::Trace::on) {
    if (traced) line("HopCode(", np, ", ", nh, ")");
    if (np < 1 || nh < 1) {
        refuse("a code needs at least one column and one hop slot, not " + std::to_string(np) +
               " columns and " + std::to_string(nh) + " slots");
    }
    if (family < 0 || family > hCCSX_FAMILY) {
        refuse("a code's family is one of 0 ... 5, not " + std::to_string(family));
    }
    for (int column = 0; column < np; ++column) {
        // The plain name is the parameter, already moved from, so this-> is needed. A value of -1,
        // a column without a hop, is accepted.
        const int hop = this->hopValues[column];
        if (hop < -1 || hop >= nh) {
            refuse("the hop value " + std::to_string(hop) + " of column " + std::to_string(column) +
                   " lies outside -1 ... " + std::to_string(nh - 1));
        }
    }
}

// The reference is not const, so this constructor takes neither a const code nor a temporary. The
// copy holds its own hop values.
HopCode::HopCode(HopCode& other)
    : np(other.np), nh(other.nh), family(other.family), familyIndex(other.familyIndex),
      hopValues(other.hopValues), traced(other.traced) {
    if (traced) line("HopCode(HopCode&) started");
}

HopCode::~HopCode() {
    // When a derived constructor throws, this destructor still runs for the finished base part;
    // destructorLine then writes nothing, because the stack is unwinding.
    if (traced) hopsim::destructorLine("~HopCode()");
}

bool HopCode::getByIndex(int row, int column) const {
    check(row >= 0 && row < nh, "row >= 0 && row < nh", hopcodeModule,
          "bool HopCode::getByIndex(int, int) const");
    check(column >= 0 && column < np, "column >= 0 && column < np", hopcodeModule,
          "bool HopCode::getByIndex(int, int) const");
    // A column holds one value, which answers for every row; -1 and lower values equal no row.
    return hopValues[column] == row;
}

bool HopCode::setByIndex(int row, int column) {
    check(row >= 0 && row < nh, "row >= 0 && row < nh", hopcodeModule,
          "bool HopCode::setByIndex(int, int)");
    check(column >= 0 && column < np, "column >= 0 && column < np", hopcodeModule,
          "bool HopCode::setByIndex(int, int)");
    // The first slot set in a column stays: a later call for that column returns false and changes
    // nothing, even for the same row.
    if (hopValues[column] != -1) return false;
    hopValues[column] = row;
    return true;
}

void HopCode::print() const {
    lineBreaks();
    switch (family) {
    case hCC_FAMILY:
        line("Hyperbolic Congruence Code with np = nh = ", np, " and parameter a = ", familyIndex,
             ".");
        break;
    case pN_FAMILY:
        line("Pseudo Random Code with np = ", np, " and nh = ", nh, ".");
        break;
    case pNF_FAMILY:
        line("Pseudo Random Full Code with np = ", np, " and nh =", nh, ".");
        break;
    case hCCX_FAMILY:
        line("Hyperbolic Congruence Extended Code with nh = ", nh, " and np = ", np, ".");
        break;
    case hCCSX_FAMILY:
        line("Hyperbolic Congruence Shift Extended Code with nh = ", nh, " and np = ", np, ".");
        break;
    default:
        line("Not implemented yet!");
    }
    lineBreaks();
    printGrid(nh, np, [this](int row, int column) { return getByIndex(row, column); });
    lineBreaks();
}

HyperHopCode::HyperHopCode(const int& period_and_hops, const int& parameter,
                           hopsim::HyperbolicIndex rule, hopsim::Trace trace)
    : HopCode(period_and_hops, period_and_hops, trace) {
    const int p = period_and_hops;
    if (traced) line("HyperHopCode(", p, ", ", parameter, ")");
    // Without this rule a parameter outside 0 ... p is let through and works by its remainder: for
    // p = 4, parameter 6 fills the columns as 1 does, while familyIndex keeps 6.
    if (rule == hopsim::HyperbolicIndex::checked) {
        check(parameter >= 0 && parameter <= p, "(parameter>=0)&&(parameter<=period_and_hops)",
              hopcodeModule, "HyperHopCode::HyperHopCode(const int &, const int &)");
    }
    // Must come before inversesModulo, whose recurrence needs a prime modulus.
    requireFullCode(p, "HyperHopCode::HyperHopCode(const int &, const int &)", traced);
    family = hCC_FAMILY;
    familyIndex = parameter;
    fillHyperbolicBlock(hopValues.data(), p, parameter, inversesModulo(p));
}

PNHopCode::PNHopCode(const int& period, const int& hops, const hopsim::HopGenerator& draw)
    : HopCode(period, hops) {
    line("PNHopCode(", period, ", ", hops, ")");
    requirePseudoRandomSize(period, hops);
    family = pN_FAMILY;
    hopsim::fillPseudoRandom(hopValues, hops, draw);
}

PNFullHopCode::PNFullHopCode(const int& period, const int& hops, const hopsim::HopGenerator& draw)
    : HopCode(period, hops) {
    line("PNFullHopCode(", period, ", ", hops, ")");
    // Comes ahead of the size check, so period 3 with 0 hops ends as a violated condition, not as
    // a refusal. pseudoRandomFullHops has the opposite order and refuses both.
    check(hops >= period, "hops>=period", hopcodeModule,
          "PNFullHopCode::PNFullHopCode(const int &, const int &)");
    requirePseudoRandomSize(period, hops);
    family = pNF_FAMILY;
    hopsim::fillPseudoRandomFull(hopValues, hops, draw);
}

HyperExtHopCode::HyperExtHopCode(const int& multiplicity, const int& period, const int& parameter,
                                 hopsim::Trace trace)
    : HopCode(extendedColumns(multiplicity, period), period, trace) {
    if (traced) line("HyperExtHopCode(", multiplicity, ", ", period, ", ", parameter, ")");
    requireFullCode(
        period, "HyperExtHopCode::HyperExtHopCode(const int &, const int &, const int &)", traced);
    family = hCCX_FAMILY;
    familyIndex = parameter;
    const std::vector<long long> inverse = inversesModulo(period);
    // Spreads the block parameters over the period: multiplicity 2, period 10 and parameter 1 give
    // step 5, so the blocks use 1 and 6. A multiplicity above the period gives step 0 and equal
    // blocks.
    const long long step = period / multiplicity;
    for (int k = 0; k < multiplicity; ++k) {
        // A parameter from the dialogue may be any int: the block's own one
        // is counted in 64 bits.
        fillHyperbolicBlock(hopValues.data() + static_cast<std::size_t>(k) * period, period,
                            static_cast<long long>(parameter) + k * step, inverse);
    }
}

HyperSExtHopCode::HyperSExtHopCode(const int& multiplicity, const int& period, const int& parameter,
                                   hopsim::Trace trace)
    : HopCode(extendedColumns(multiplicity, period), period, trace) {
    if (traced) line("HyperSExtHopCode(", multiplicity, ", ", period, ", ", parameter, ")");
    requireFullCode(period,
                    "HyperSExtHopCode::HyperSExtHopCode(const int &, const int &, const int &)",
                    traced);
    family = hCCSX_FAMILY;
    familyIndex = parameter;
    fillHyperbolicBlock(hopValues.data(), period, parameter, inversesModulo(period));
    // Block q is block 0 rotated left by q columns and raised by one slot.
    for (int c = period; c < np; ++c) {
        // Only block 0 is read, so each later block is raised by one slot in all, not by q. With
        // period 4 and parameter 1 block 0 is 0, 2, 1, 3; column 4 takes column 1 and gets 3, and
        // block 1 becomes 3, 2, 0, 1.
        const int q = c / period;
        const int r = c % period;
        const int source = static_cast<int>((static_cast<long long>(r) + q) % period);
        hopValues[c] = (hopValues[source] + 1) % period;
    }
}

// Stores one base period of np columns, all -1 at first; the extension * np columns are worked out
// on reading and never stored.
ExtHopCode::ExtHopCode(const int& extension, const int& np, const int& nh)
    : HopCode(np, nh), extension(extension) {}

bool ExtHopCode::getByIndex(int row, int column) const {
    check(row >= 0 && row < nh, "row >= 0 && row < nh", hopcodeModule,
          "bool ExtHopCode::getByIndex(int, int) const");
    check(column >= 0 && column < static_cast<long long>(extension) * np,
          "column >= 0 && column < extension*np", hopcodeModule,
          "bool ExtHopCode::getByIndex(int, int) const");
    // Block column / np reads the stored period rotated left by that many columns, without the
    // raise by one slot of HyperSExtHopCode. With np = 4, column 6 reads stored column 1 + 2 = 3
    // and column 7 wraps to 0. An np of 0 fails the column check and never reaches the division.
    const int stored = (column / np + column % np) % np;
    return hopValues[stored] == row;
}

void ExtHopCode::print() const {
    lineBreaks();
    if (family == hCCX_FAMILY) {
        line("Hyperbolic Congruence Extended Code with nh = ", nh, ", np = ", extension, "*", np,
             " and parameter a = ", familyIndex, ".");
    } else {
        line("Error!");
    }
    lineBreaks();
    // An extension of 0 or less gives no columns, so the grid prints as nh empty lines.
    const long long columns = extension > 0 ? static_cast<long long>(extension) * np : 0;
    printGrid(nh, columns, [this](int row, int column) { return getByIndex(row, column); });
    lineBreaks();
}
