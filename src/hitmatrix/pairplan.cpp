/*
 * Groups the codes of two lists into classes of equal codes, then reduces the table of pairs to
 * one representative per class of pairs and cuts the work of each representative into numbered
 * pieces. The constructor does all of this in one pass over the pairs, in the order of the lines,
 * so equal input gives equal numbering. The lookups afterwards only read the running totals in
 * pieceStart, which hold one entry more than there are representatives and rise strictly, since
 * every representative has at least one piece.
 */
#include "pairplan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "failure.h"
#include "sizes.h"

namespace hopsim {

namespace {

// A code as its classes compare it: period, hops, then the row of every
// column's pulse (-1 for none).
std::vector<int> pulsesOf(const HopCode& code) {
    const int np = code.tellPeriod();
    const int nh = code.tellHops();
    const int* hops = code.tellHopValues();
    std::vector<int> key;
    key.reserve(static_cast<std::size_t>(np > 0 ? np : 0) + 2);
    key.push_back(np);
    key.push_back(nh);
    for (int c = 0; c < np; ++c) key.push_back(hops[c] >= 0 && hops[c] < nh ? hops[c] : -1);
    return key;
}

// A pair of classes as one number, for the table of representatives.
std::uint64_t keyOf(int a, int b) {
    // The inner casts to 32 bits keep a sign from spreading into the other half: (1, 2) becomes
    // 2^32 + 2.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
           static_cast<std::uint32_t>(b);
}

}  // namespace

CodeClasses classesOf(const std::vector<const HopCode*>& rowCodes,
                      const std::vector<const HopCode*>& columnCodes) {
    CodeClasses classes;
    std::map<std::vector<int>, int> ids;
    std::vector<const std::vector<int>*> keys;
    auto classOf = [&](const HopCode* code) {
        // Ids count up from 0 in the order codes are first met, rows before columns. The stored
        // key pointers stay valid because a std::map never moves its entries.
        const auto [entry, added] = ids.emplace(pulsesOf(*code), static_cast<int>(keys.size()));
        if (added) keys.push_back(&entry->first);
        return entry->second;
    };
    for (const HopCode* code : rowCodes) classes.row.push_back(classOf(code));
    for (const HopCode* code : columnCodes) classes.column.push_back(classOf(code));
    classes.reversed.assign(keys.size(), -1);
    for (std::size_t id = 0; id < keys.size(); ++id) {
        std::vector<int> reversed = *keys[id];
        // Period and hop count stay in front, only the pulses turn: {3, 3, 0, 2, 1} looks for {3,
        // 3, 1, 2, 0}. A palindrome finds its own id.
        std::reverse(reversed.begin() + 2, reversed.end());
        const auto found = ids.find(reversed);
        if (found != ids.end()) classes.reversed[id] = found->second;
    }
    return classes;
}

CodeClasses classesByPosition(int rows, int columns, bool oneList) {
    CodeClasses classes;
    for (int i = 0; i < rows; ++i) classes.row.push_back(i);
    // With two lists the column ids follow the row ids: 3 rows and 3 columns give columns 3, 4, 5.
    for (int j = 0; j < columns; ++j) classes.column.push_back(oneList ? j : rows + j);
    const int count = oneList ? std::max(rows, columns) : rows + columns;
    classes.reversed.assign(static_cast<std::size_t>(count), -1);
    return classes;
}

namespace {

// The pieces a pair of this work is cut into: one per pieceCost of work, at
// most one per step of its range.
long long pieceCountOf(const PairWork& work) {
    const long long span = static_cast<long long>(work.last) - work.first + 1;
    const long long count = (work.cost + PairPlan::pieceCost - 1) / PairPlan::pieceCost;
    // The cost is divided rounding up, so 300000 gives 3 pieces. An empty range still gets one
    // piece, which keeps pieceStart rising.
    return std::clamp(count, 1LL, std::max(span, 1LL));
}

}  // namespace

PairPlan::PairPlan(const CodeClasses& classes, PairSymmetries symmetries,
                   const std::function<PairWork(int i, int j)>& workOf)
    : rowCount(static_cast<int>(classes.row.size())),
      columnCount(static_cast<int>(classes.column.size())) {
    // Representatives are numbered in 32 bits; this limit also keeps every number below the
    // `unseen` mark.
    if (pairs() > std::numeric_limits<std::uint32_t>::max()) {
        refuseUnaffordable("a table of " + std::to_string(rowCount) + " x " +
                           std::to_string(columnCount) +
                           " pairs has more pairs than it can number");
    }
    source.resize(pairs());
    // The first pair of each class, found by the smallest pair of classes
    // its symmetries reach: in a dense table when the classes are few beside
    // the pairs (one list against itself), else in a hash table.
    const std::size_t classCount = classes.reversed.size();
    // 100 distinct codes against themselves need 10000 entries of 24096 allowed; two lists of 100
    // distinct codes would need 40000 and are hashed.
    const bool dense = classCount * classCount <= 2 * pairs() + 4096;
    constexpr std::uint32_t unseen = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> seenDense(dense ? classCount * classCount : 0, unseen);
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    // The representative of a pair of classes, and whether it is a new one.
    auto representativeOf = [&](int a, int b) -> std::pair<std::uint32_t, bool> {
        const auto next = static_cast<std::uint32_t>(delegates.size());
        if (dense) {
            std::uint32_t& entry = seenDense[static_cast<std::size_t>(a) * classCount + b];
            if (entry != unseen) return {entry, false};
            entry = next;
            return {next, true};
        }
        const auto [entry, added] = seen.emplace(keyOf(a, b), next);
        return {entry->second, added};
    };
    std::size_t pair = 0;
    std::uint64_t pieceTotal = 0;
    pieceStart.push_back(0);
    for (int i = 0; i < rowCount; ++i) {
        for (int j = 0; j < columnCount; ++j, ++pair) {
            const int a = classes.row[i];
            const int b = classes.column[j];
            std::pair<int, int> smallest(a, b);
            if (symmetries.swap) smallest = std::min(smallest, std::pair<int, int>(b, a));
            // Both reversals must be in the table. With reversed[3] = 0 and reversed[1] = 2, pair
            // (3, 1) reaches (1, 3), (0, 2) and (2, 0), and all four settle on (0, 2).
            if (symmetries.reversal && classes.reversed[a] >= 0 && classes.reversed[b] >= 0) {
                const int ra = classes.reversed[a];
                const int rb = classes.reversed[b];
                smallest = std::min(smallest, std::pair<int, int>(ra, rb));
                if (symmetries.swap) smallest = std::min(smallest, std::pair<int, int>(rb, ra));
            }
            const auto [representative, added] = representativeOf(smallest.first, smallest.second);
            source[pair] = representative;
            // Only a new representative asks for its work, and it keeps its own i and j, not the
            // smallest classes.
            if (!added) continue;
            const PairWork work = workOf(i, j);
            delegates.push_back({i, j, work});
            pieceTotal += static_cast<std::uint64_t>(pieceCountOf(work));
            pieceStart.push_back(pieceTotal);
        }
    }
    delegates.shrink_to_fit();
    pieceStart.shrink_to_fit();
}

// Finds the last start not above the piece: with starts {0, 3, 4}, piece 3 belongs to
// representative 1. The piece must be below pieceCount().
std::size_t PairPlan::representativeOfPiece(std::size_t piece) const {
    const auto after = std::upper_bound(pieceStart.begin(), pieceStart.end(), piece);
    return static_cast<std::size_t>(after - pieceStart.begin()) - 1;
}

PairPiece PairPlan::piece(std::size_t k) const {
    const std::size_t r = representativeOfPiece(k);
    const Delegate& d = delegates[r];
    const long long count = static_cast<long long>(pieceStart[r + 1] - pieceStart[r]);
    const long long n = static_cast<long long>(k - pieceStart[r]);
    const long long span = static_cast<long long>(d.work.last) - d.work.first + 1;
    // Neighbouring pieces share the same rounded bound, so they leave no gap or overlap: -4 ... 5
    // in 3 pieces gives -4 ... -2, -1 ... 1 and 2 ... 5.
    return {d.i, d.j, static_cast<int>(d.work.first + span * n / count),
            static_cast<int>(d.work.first + span * (n + 1) / count - 1)};
}

// An even share of the representative's cost, rounded down, so it is the same for all its pieces
// even where their ranges differ by a step.
long long PairPlan::costOf(std::size_t k) const {
    const std::size_t r = representativeOfPiece(k);
    return delegates[r].work.cost / static_cast<long long>(pieceStart[r + 1] - pieceStart[r]);
}
}  // namespace hopsim
