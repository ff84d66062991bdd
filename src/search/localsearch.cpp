#include "localsearch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "blockgenerator.h"
#include "parallel.h"
#include "sizes.h"

namespace hopsim::search::detail {

namespace {

// Moves of every chain of the local search between two looks at the clock,
// the stop flag and the other chains.
constexpr int movesPerRound = 4096;
// Attempts and nodes of each of the backtracking that looks for the next code
// of a chain before it takes a random one.
constexpr long long nodesPerFill = 1 << 17;
constexpr int fillAttempts = 32;
// Times a chain puts a fresh last code in place before it takes a random next
// code.
constexpr int lastCodeRetries = 64;

// ------------------------------------------------------------ local search

// One chain of the local search: a family of random codes whose hits above
// the bounds (its cost) shrink one moved pulse at a time.  The family grows
// one code at a time: a new code joins once the codes before it meet the
// bounds.
class Chain {
public:
    // The chain starts from `start` (codes that meet the bounds together, at
    // most count of them) and random codes after them.
    // The chain starts from `start` (codes that meet the bounds together),
    // then takes the `prepared` codes in turn, each repaired by the moves
    // before the next comes in, then codes it backtracks for.
    Chain(const FamilyBounds& bounds, std::uint64_t seed, const Watch& watch,
          const std::vector<std::vector<int>>& start,
          const std::vector<std::vector<int>>& prepared = {})
        : b(bounds), grid{bounds.period, bounds.slots}, random(seed), watch(watch),
          fillOrders(static_cast<std::size_t>(bounds.period) * bounds.slots),
          cells(static_cast<std::size_t>(bounds.count) * bounds.count * grid.cells(), 0),
          added(static_cast<std::size_t>(bounds.slots), 0),
          pairCosts(static_cast<std::size_t>(bounds.count) * bounds.count, 0),
          barredUntil(static_cast<std::size_t>(bounds.count) * bounds.period * bounds.slots, 0),
          hops(static_cast<std::size_t>(bounds.count),
               std::vector<int>(static_cast<std::size_t>(bounds.period), 0)) {
        std::vector<int> slots(static_cast<std::size_t>(bounds.slots));
        for (int v = 0; v < bounds.slots; ++v) slots[v] = v;
        for (auto& code : hops) {
            // Distinct slots where there are enough: a permutation starts
            // with few auto hits.
            std::shuffle(slots.begin(), slots.end(), random);
            for (int c = 0; c < bounds.period; ++c) {
                code[c] = bounds.slots >= bounds.period ? slots[c] : pick(bounds.slots);
            }
        }
        for (const std::vector<int>& code : start) {
            if (active == b.count) break;
            hops[static_cast<std::size_t>(active)] = code;
            count(active++);
        }
        preparedEnd = active;
        for (const std::vector<int>& code : prepared) {
            if (preparedEnd == b.count) break;
            if (std::find(hops.begin(), hops.begin() + preparedEnd, code) !=
                hops.begin() + preparedEnd) {
                continue;
            }
            hops[static_cast<std::size_t>(preparedEnd++)] = code;
        }
        keepBest();
        if (cost == 0 && active < b.count) activate();
    }

    // Whether the whole family meets the bounds.
    bool done() const { return cost == 0 && active == b.count && distinct(); }
    // The largest family of distinct codes within the bounds the chain held.
    const std::vector<std::vector<int>>& best() const { return bestCodes; }
    bool isHalted() const { return halted; }

    // Runs up to `moves` moves; the number made.  A move takes a pulse that
    // sits in a cell above its bound (of a pair drawn by its hits above the
    // bounds) to the slot that adds the fewest such hits.  A slot a pulse
    // just left is barred for a few moves, and now and then the slot is
    // drawn at random: both keep the chain from circling in a valley.
    //
    // The backtracking for a next code counts against the round too, a move
    // per `slots` nodes (a move weighs every slot of a pulse): a round is
    // bounded work, not only bounded moves, so a chain that looks for its
    // next code ends its round about as soon as the others do, and no result
    // waits for a chain that backtracks for seconds.
    long long run(int moves) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        long long work = 0;
        for (int m = 0; work < moves; ++m, ++moveCount, ++work) {
            if (halted || ((m & 255) == 0 && interrupted())) return m;
            if (cost == 0) {
                keepBest();
                if (active == b.count) {
                    if (distinct()) return m;
                    // Codes may repeat only where the cross bound lets any
                    // two codes meet, so a pulse moved elsewhere costs
                    // nothing: the repeated code takes a fresh slot.
                    separate();
                    continue;
                }
                const long long before = nodesSpent;
                activate();
                work += (nodesSpent - before) / b.slots;
                continue;
            }
            int i = 0;
            int j = 0;
            drawPair(i, j);
            if (i != j && pick(2) == 1) std::swap(i, j);
            const int c = conflictColumn(i, j);
            const int old = hops[i][c];
            const int gain = remove(i, c);
            addedCosts(i, c);
            int chosen = old;
            if (unit(random) < 0.01) {
                chosen = pick(b.slots);
            } else {
                int best = -1;
                int ties = 0;
                for (int v = 0; v < b.slots; ++v) {
                    const bool barred =
                        barredUntil[(static_cast<std::size_t>(i) * b.period + c) * b.slots + v] >
                        moveCount;
                    if (barred || v == old) continue;
                    if (best < 0 || added[v] < best) {
                        best = added[v];
                        chosen = v;
                        ties = 1;
                    } else if (added[v] == best && pick(++ties) == 0) {
                        chosen = v;
                    }
                }
            }
            barredUntil[(static_cast<std::size_t>(i) * b.period + c) * b.slots + old] =
                moveCount + 4 + pick(8);
            cost += add(i, c, chosen) - gain;
        }
        return moves;
    }

private:
    const FamilyBounds& b;
    Grid grid;
    std::mt19937_64 random;
    const Watch& watch;
    std::vector<std::vector<int>> bestCodes;
    // Set once the stop flag or the deadline ended a backtracking run: the
    // chain makes no further move in this round.
    bool halted = false;
    // The order of the slots the backtracking tries, per column.
    std::vector<int> fillOrders;
    std::vector<std::int16_t> cells;
    std::vector<int> added;
    // Hits above the bounds per pair (i <= j, at i * count + j).
    std::vector<long long> pairCosts;
    std::vector<long long> barredUntil;
    long long moveCount = 0;
    std::vector<int> columns;
    // The codes 0 ... active - 1 take part; a family that meets the bounds
    // takes the next code in.
    int active = 0;
    // Codes active ... preparedEnd - 1 were handed in, to be taken as they are.
    int preparedEnd = 0;
    // The fresh last codes tried so far for the code being taken in.
    int retries = 0;
    // Nodes of the backtracking so far.
    long long nodesSpent = 0;

public:
    std::vector<std::vector<int>> hops;
    long long cost = 0;

private:
    // Takes the next code into the family: its pulse pairs with itself and
    // with the codes before it, once each: cross pairs (j < i) at (c - k,
    // hop_j[c] - hop_i[k]), auto pairs at the later column minus the earlier.
    void activate() {
        if (active < preparedEnd) {
            count(active++);
            return;
        }
        // A code that meets the bounds with the codes before it, or else with
        // a fresh last code in place of the one there: while the family meets
        // the bounds, taking a code out or in leaves it so.  One try per
        // call, the next call (the family still meets the bounds) trying
        // again, so that the round can end between tries.
        if (findCode(active)) {
            retries = 0;
            count(active++);
            return;
        }
        if (retries < lastCodeRetries && active >= 2 && cost == 0 && !halted) {
            ++retries;
            const std::vector<int> kept = hops[active - 1];
            deactivate();
            if (!findCode(active)) hops[active] = kept;
            count(active++);
            return;
        }
        retries = 0;
        count(active++);
    }

    // Short backtracking runs from fresh random orders for code i: one long
    // run stays stuck below its first choices.
    bool findCode(int i) {
        for (int attempt = 0; attempt < fillAttempts && !halted; ++attempt) {
            long long budget = nodesPerFill;
            const bool found = fill(i, 0, budget);
            nodesSpent += nodesPerFill - std::max(budget, 0LL);
            if (found) return true;
        }
        return false;
    }

    // Counts the pulse pairs of code i with itself and the codes before it.
    void count(int i) {
        for (int j = 0; j <= i; ++j) {
            std::int16_t* counts = pair(j, i);
            for (int c = 0; c < b.period; ++c) {
                for (int k = 0; k < (i == j ? c : b.period); ++k) {
                    ++counts[grid.at(c - k, hops[j][c] - hops[i][k])];
                }
            }
            long long& pairCost = pairCosts[static_cast<std::size_t>(j) * b.count + i];
            for (int cell = 0; cell < grid.cells(); ++cell) {
                pairCost += std::max(0, counts[cell] - bound(i, j));
            }
            cost += pairCost;
        }
    }

    // Takes the last code out of the family.
    void deactivate() {
        const int i = --active;
        for (int j = 0; j <= i; ++j) {
            std::fill(pair(j, i), pair(j, i) + grid.cells(), std::int16_t{0});
            long long& pairCost = pairCosts[static_cast<std::size_t>(j) * b.count + i];
            cost -= pairCost;
            pairCost = 0;
        }
    }

    // Backtracking over the columns c ... of code i, in a random order of
    // slots per column, for a code whose pulses keep every cell of its pairs
    // with itself and the codes before it within the bounds: true when code i
    // holds one, false (and code i unchanged from column c on) when there is
    // none or the budget of nodes runs out.  The cells are as they were
    // before when it returns.
    bool fill(int i, int c, long long& budget) {
        if (c == b.period) return true;
        int* const slots = fillOrders.data() + static_cast<std::size_t>(c) * b.slots;
        for (int v = 0; v < b.slots; ++v) slots[v] = v;
        std::shuffle(slots, slots + b.slots, random);
        const int kept = hops[i][c];
        for (int s = 0; s < b.slots; ++s) {
            const int v = slots[s];
            if (--budget < 0) break;
            // The backtracking may run long: it looks at the stop flag and
            // the clock as the moves do between rounds.
            if (budget % 4096 == 0 && interrupted()) {
                budget = -1;
                break;
            }
            std::int16_t* own = pair(i, i);
            bool within = true;
            for (int k = 0; k < c && within; ++k) {
                within = own[grid.at(c - k, v - hops[i][k])] < b.maxAuto;
            }
            for (int j = 0; j < i && within; ++j) {
                const std::int16_t* cross = pair(j, i);
                for (int k = 0; k < b.period && within; ++k) {
                    within = cross[grid.at(k - c, hops[j][k] - v)] < b.maxCross;
                }
            }
            if (!within) continue;
            hops[i][c] = v;
            placeInFill(i, c, 1);
            const bool found = fill(i, c + 1, budget);
            placeInFill(i, c, -1);
            if (found) return true;
        }
        hops[i][c] = kept;
        return false;
    }

    // Adds delta to the cells of the pulse of (i, c) with the columns before
    // it and with the codes before i.
    void placeInFill(int i, int c, int delta) {
        std::int16_t* own = pair(i, i);
        for (int k = 0; k < c; ++k) own[grid.at(c - k, hops[i][c] - hops[i][k])] += delta;
        for (int j = 0; j < i; ++j) {
            std::int16_t* cross = pair(j, i);
            for (int k = 0; k < b.period; ++k)
                cross[grid.at(k - c, hops[j][k] - hops[i][c])] += delta;
        }
    }

    bool interrupted() {
        halted = halted || watch.halted(watch.tick());
        return halted;
    }

    // Whether no code of the family repeats another.
    bool distinct() const {
        for (int i = 0; i < active; ++i) {
            for (int j = 0; j < i; ++j) {
                if (hops[i] == hops[j]) return false;
            }
        }
        return true;
    }

    // Moves one pulse of the first code that repeats an earlier one.
    void separate() {
        for (int i = 0; i < active; ++i) {
            for (int j = 0; j < i; ++j) {
                if (hops[i] != hops[j]) continue;
                const int c = pick(b.period);
                const int gain = remove(i, c);
                const int old = hops[i][c];
                int v = pick(b.slots);
                if (v == old) v = (v + 1) % b.slots;
                cost += add(i, c, v) - gain;
                return;
            }
        }
    }

    // Snapshots the codes held while they meet the bounds and outnumber the
    // best snapshot.
    void keepBest() {
        if (cost != 0 || active <= static_cast<int>(bestCodes.size()) || !distinct()) return;
        bestCodes.assign(hops.begin(), hops.begin() + active);
    }

    int pick(int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); }

    std::int16_t* pair(int i, int j) {
        return cells.data() + (static_cast<std::size_t>(i) * b.count + j) * grid.cells();
    }
    int bound(int i, int j) const { return i == j ? b.maxAuto : b.maxCross; }

    // A pair (i <= j) drawn with weight its hits above the bounds.
    void drawPair(int& i, int& j) {
        long long target = static_cast<long long>(random() % static_cast<std::uint64_t>(cost));
        for (i = 0; i < active; ++i) {
            for (j = i; j < active; ++j) {
                target -= pairCosts[static_cast<std::size_t>(i) * b.count + j];
                if (target < 0) return;
            }
        }
        i = j = 0;  // never reached while cost holds the sum of pairCosts
    }

    // A column of code i drawn among those whose pulse sits in a cell of the
    // pair (i, j) above its bound.
    int conflictColumn(int i, int j) {
        columns.clear();
        const int s = i < j ? 1 : -1;
        std::int16_t* counts = i <= j ? pair(i, j) : pair(j, i);
        const int limit = bound(i, j);
        for (int c = 0; c < b.period; ++c) {
            const int x = hops[i][c];
            bool over = false;
            for (int k = 0; k < b.period && !over; ++k) {
                if (i == j) {
                    if (k != c) {
                        over = counts[k < c ? grid.at(c - k, x - hops[i][k])
                                            : grid.at(k - c, hops[i][k] - x)] > limit;
                    }
                } else {
                    over = counts[grid.at(s * (c - k), s * (x - hops[j][k]))] > limit;
                }
            }
            if (over) columns.push_back(c);
        }
        return columns.empty() ? pick(b.period) : columns[pick(static_cast<int>(columns.size()))];
    }

    // Calls f(cell, bound, pair) for every cell that the pulse of code i in
    // column c with slot x takes part in.
    template <class F>
    void eachCell(int i, int c, int x, F&& f) {
        for (int j = 0; j < active; ++j) {
            if (j == i) {
                std::int16_t* own = pair(i, i);
                const std::size_t at = static_cast<std::size_t>(i) * b.count + i;
                for (int k = 0; k < c; ++k) {
                    f(own[grid.at(c - k, x - hops[i][k])], b.maxAuto, at);
                }
                for (int k = c + 1; k < b.period; ++k) {
                    f(own[grid.at(k - c, hops[i][k] - x)], b.maxAuto, at);
                }
                continue;
            }
            const int s = i < j ? 1 : -1;
            std::int16_t* cross = i < j ? pair(i, j) : pair(j, i);
            const std::size_t at =
                static_cast<std::size_t>(std::min(i, j)) * b.count + std::max(i, j);
            for (int k = 0; k < b.period; ++k) {
                f(cross[grid.at(s * (c - k), s * (x - hops[j][k]))], b.maxCross, at);
            }
        }
    }

    // Takes the pulse of (i, c) out of its cells: the hits above the bounds
    // that leave.
    int remove(int i, int c) {
        int gain = 0;
        eachCell(i, c, hops[i][c], [&](std::int16_t& cell, int limit, std::size_t at) {
            if (cell-- > limit) {
                ++gain;
                --pairCosts[at];
            }
        });
        return gain;
    }

    // Puts the pulse of (i, c) in slot x: the hits above the bounds that come.
    int add(int i, int c, int x) {
        hops[i][c] = x;
        int loss = 0;
        eachCell(i, c, x, [&](std::int16_t& cell, int limit, std::size_t at) {
            if (++cell > limit) {
                ++loss;
                ++pairCosts[at];
            }
        });
        return loss;
    }

    // added[x]: what add(i, c, x) would cost, for every slot x, with the
    // pulse taken out.
    void addedCosts(int i, int c) {
        std::fill(added.begin(), added.end(), 0);
        for (int j = 0; j < active; ++j) {
            if (j == i) continue;
            const int s = i < j ? 1 : -1;
            const std::int16_t* cross = i < j ? pair(i, j) : pair(j, i);
            for (int k = 0; k < b.period; ++k) {
                const int h = s * (c - k);
                for (int x = 0; x < b.slots; ++x) {
                    added[x] += cross[grid.at(h, s * (x - hops[j][k]))] >= b.maxCross;
                }
            }
        }
        // Two columns at the same distance on both sides may share an auto
        // cell, so those are counted by placing the pulse.
        for (int x = 0; x < b.slots; ++x) {
            std::int16_t* own = pair(i, i);
            int loss = 0;
            auto place = [&](int delta) {
                for (int k = 0; k < c; ++k) {
                    std::int16_t& cell = own[grid.at(c - k, x - hops[i][k])];
                    if (delta > 0 && cell >= b.maxAuto) ++loss;
                    cell = static_cast<std::int16_t>(cell + delta);
                }
                for (int k = c + 1; k < b.period; ++k) {
                    std::int16_t& cell = own[grid.at(k - c, hops[i][k] - x)];
                    if (delta > 0 && cell >= b.maxAuto) ++loss;
                    cell = static_cast<std::int16_t>(cell + delta);
                }
            };
            place(1);
            place(-1);
            added[x] += loss;
        }
    }
};

std::uint64_t chainSeed(std::uint64_t seed, int chain) {
    // Unrelated generators per chain.
    return BlockGenerator::splitmix(seed, static_cast<std::uint64_t>(chain + 1));
}

// The bytes one chain holds: its hit cells, its barred moves and the rest
// per code, column and slot.
std::uint64_t chainBytes(const FamilyBounds& bounds) {
    const std::uint64_t count = hopsim::countOf(bounds.count);
    const std::uint64_t cells = sizeProduct(hopsim::countOf(2LL * bounds.period - 1),
                                            hopsim::countOf(2LL * bounds.slots - 1));
    std::uint64_t bytes = sizeProduct(sizeProduct(count, count), sizeProduct(cells, 2));
    const std::uint64_t columns = sizeProduct(count, hopsim::countOf(bounds.period));
    bytes = sizeSum(bytes, sizeProduct(sizeProduct(columns, hopsim::countOf(bounds.slots)), 8));
    // Codes, best snapshot, pair costs and the orders of the backtracking.
    bytes = sizeSum(bytes, sizeProduct(columns, 2 * sizeof(int) + 2 * blockOverhead));
    bytes = sizeSum(bytes, sizeProduct(sizeProduct(count, count), 8));
    bytes = sizeSum(bytes, sizeProduct(sizeProduct(hopsim::countOf(bounds.period),
                                                   hopsim::countOf(bounds.slots)),
                                       sizeof(int)));
    return sizeSum(bytes, 8 * blockOverhead + sizeof(Chain));
}

// The backtracking of backtrackedFamily: code i column by column against
// its own pulses and the codes before it.
class Backtracking {
public:
    Backtracking(const FamilyBounds& bounds, std::uint64_t seed)
        : b(bounds), grid{bounds.period, bounds.slots}, random(seed),
          orders(static_cast<std::size_t>(bounds.period) * bounds.slots),
          cells(static_cast<std::size_t>(bounds.count) * grid.cells(), 0) {}

    // Code i within `budget` nodes; the cells are all 0 again when it ends.
    bool next(int i, long long& budget) {
        codes.emplace_back(static_cast<std::size_t>(b.period), 0);
        if (fill(i, 0, budget)) return true;
        codes.pop_back();
        return false;
    }

    std::vector<std::vector<int>> codes;

private:
    // Cells of code i against code j < i, and against itself at j = i.
    std::int16_t* pair(int j) { return cells.data() + static_cast<std::size_t>(j) * grid.cells(); }

    bool fill(int i, int c, long long& budget) {
        if (c == b.period) return true;
        int* const slots = orders.data() + static_cast<std::size_t>(c) * b.slots;
        for (int v = 0; v < b.slots; ++v) slots[v] = v;
        std::shuffle(slots, slots + b.slots, random);
        std::vector<int>& hops = codes[static_cast<std::size_t>(i)];
        for (int s = 0; s < b.slots; ++s) {
            if (--budget < 0) return false;
            const int v = slots[s];
            std::int16_t* own = pair(i);
            bool within = true;
            for (int k = 0; k < c && within; ++k) {
                within = own[grid.at(c - k, v - hops[k])] < b.maxAuto;
            }
            for (int j = 0; j < i && within; ++j) {
                const std::int16_t* cross = pair(j);
                const std::vector<int>& other = codes[static_cast<std::size_t>(j)];
                for (int k = 0; k < b.period && within; ++k) {
                    within = cross[grid.at(k - c, other[k] - v)] < b.maxCross;
                }
            }
            if (!within) continue;
            hops[c] = v;
            place(i, c, 1);
            const bool found = fill(i, c + 1, budget);
            place(i, c, -1);
            if (found) return true;
        }
        return false;
    }

    void place(int i, int c, int delta) {
        const std::vector<int>& hops = codes[static_cast<std::size_t>(i)];
        std::int16_t* own = pair(i);
        for (int k = 0; k < c; ++k) own[grid.at(c - k, hops[c] - hops[k])] += delta;
        for (int j = 0; j < i; ++j) {
            std::int16_t* cross = pair(j);
            const std::vector<int>& other = codes[static_cast<std::size_t>(j)];
            for (int k = 0; k < b.period; ++k) cross[grid.at(k - c, other[k] - hops[c])] += delta;
        }
    }

    const FamilyBounds& b;
    Grid grid;
    std::mt19937_64 random;
    std::vector<int> orders;
    std::vector<std::int16_t> cells;
};

}  // namespace

std::vector<std::vector<int>> backtrackedFamily(const FamilyBounds& bounds, std::uint64_t seed,
                                                long long nodesPerCode) {
    Backtracking backtracking(bounds, chainSeed(seed, -2));
    for (int i = 0; i < bounds.count; ++i) {
        long long budget = nodesPerCode;
        if (!backtracking.next(i, budget)) return {};
    }
    std::vector<std::vector<int>> sorted(backtracking.codes);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return {};
    return std::move(backtracking.codes);
}

void searchLocally(const FamilyBounds& bounds, const FamilyOptions& options, const Watch& watch,
                   int chainCount, const KnownCodes& pool, const std::vector<Bits>& compatible,
                   FamilyResult& result) {
    MemoryNeeds needs("a search for " + std::to_string(bounds.count) + " codes of period " +
                      std::to_string(bounds.period) + " and " + std::to_string(bounds.slots) +
                      " slots on " + std::to_string(chainCount) + " chains");
    needs.bytes(sizeProduct(chainBytes(bounds), hopsim::countOf(chainCount)),
                "the chains' hit cells");
    needs.require();
    std::vector<std::unique_ptr<Chain>> chains(static_cast<std::size_t>(chainCount));
    std::vector<long long> moves(static_cast<std::size_t>(chainCount), 0);
    constexpr long long none = std::numeric_limits<long long>::max();
    std::atomic<long long> first{none};
    const long long n = chainCount;
    const std::vector<std::vector<std::vector<int>>> folded = foldedFamilies(bounds);
    try {
        forEachOnThreads(chains.size(), chainCount, [&](std::size_t k, int) {
            // Chain 0 starts from the greedy family of known codes, the
            // others from greedy families whose ties their own seeds draw.
            // Chains 0, 3, ... start from the known family, chains 1, 4,
            // ... from its first code alone (a family of constructions'
            // codes may be a dead end that one of them seldom is), chains 2,
            // 5, ... from the known family and then a construction's family
            // trimmed or extended to the period and folded into the slots,
            // one code at a time, each repaired by the moves.
            std::mt19937_64 draws(chainSeed(~options.seed, static_cast<int>(k)));
            const std::vector<std::vector<int>> none;
            std::vector<std::vector<int>> start =
                knownFamily(pool, compatible, bounds.count, k < 3 ? nullptr : &draws);
            if (k % 3 == 1 && start.size() > 1) start.resize(1);
            const std::vector<std::vector<int>>& prepared =
                k % 3 == 2 && !folded.empty() ? folded[(k / 3) % folded.size()] : none;
            chains[k] = std::make_unique<Chain>(
                bounds, chainSeed(options.seed, static_cast<int>(k)), watch, start, prepared);
            Chain& chain = *chains[k];
            for (long long round = 0;; ++round) {
                const long long figure = round * n + static_cast<long long>(k);
                if (figure > first.load(std::memory_order_relaxed)) return;
                if (chain.done()) {
                    long long posted = first.load(std::memory_order_relaxed);
                    while (figure < posted && !first.compare_exchange_weak(posted, figure)) {
                    }
                    return;
                }
                if (chain.isHalted()) return;
                moves[k] += chain.run(movesPerRound);
            }
        });
    } catch (...) {
        watch.rethrowFailure();
        throw;
    }
    for (const long long m : moves) result.steps += m;
    watch.tick();  // a stopped search throws here
    if (first.load() != none) {
        result.outcome = FamilyResult::Outcome::found;
        result.codes = chains[static_cast<std::size_t>(first.load() % n)]->hops;
        return;
    }
    for (const auto& chain : chains) {
        if (chain->best().size() > result.codes.size()) result.codes = chain->best();
    }
    result.outcome = FamilyResult::Outcome::timedOut;
    result.reason = "no family of " + std::to_string(bounds.count) +
                    " codes found within the time limit (the largest within the bounds held " +
                    std::to_string(result.codes.size()) + ")";
}

}  // namespace hopsim::search::detail
