#include "exhaustive.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "pairhits.h"

namespace hopsim::search::detail {

namespace {

// Lists the codes whose off-peak auto hits stay within maxAuto, in
// lexicographic order; stops (returning false) beyond mostCandidates.
class CodeLister {
public:
    CodeLister(const FamilyBounds& bounds, const Watch& watch)
        : bounds(bounds), watch(watch), grid{bounds.period, bounds.slots},
          cells(static_cast<std::size_t>(grid.cells()), 0),
          hops(static_cast<std::size_t>(bounds.period), 0) {}

    bool list(int column) {
        if (column == bounds.period) {
            codes.push_back(hops);
            return static_cast<int>(codes.size()) <= mostCandidates;
        }
        for (int v = 0; v < bounds.slots; ++v) {
            if (++nodes % 4096 == 0 && watch.over()) timedOut = true;
            if (timedOut) return false;
            bool within = true;
            int c = 0;
            for (; c < column; ++c) {
                if (++cells[grid.at(column - c, v - hops[c])] > bounds.maxAuto) within = false;
            }
            hops[column] = v;
            const bool more = !within || list(column + 1);
            for (c = 0; c < column; ++c) --cells[grid.at(column - c, v - hops[c])];
            if (!more) return false;
        }
        return true;
    }

    std::vector<std::vector<int>> codes;
    long long nodes = 0;
    bool timedOut = false;

private:
    const FamilyBounds& bounds;
    const Watch& watch;
    Grid grid;
    std::vector<int> cells;
    std::vector<int> hops;
};

// Finds `count` candidates pairwise compatible, the lexicographically first
// such choice.
class CliqueSearch {
public:
    CliqueSearch(const std::vector<Bits>& compatible, int count, const Watch& watch)
        : compatible(compatible), count(count), watch(watch) {}

    bool extend(Bits candidates) {
        if (static_cast<int>(chosen.size()) == count) return true;
        int left = countOf(candidates);
        for (std::size_t w = 0; w < candidates.size(); ++w) {
            while (candidates[w] != 0) {
                if (left + static_cast<int>(chosen.size()) < count) return false;
                if (++nodes % 1024 == 0 && watch.over()) timedOut = true;
                if (timedOut) return false;
                const int v = static_cast<int>(w * 64) + std::countr_zero(candidates[w]);
                candidates[w] &= candidates[w] - 1;
                --left;
                Bits next(candidates.size());
                for (std::size_t k = 0; k < next.size(); ++k) {
                    next[k] = candidates[k] & compatible[v][k];
                }
                chosen.push_back(v);
                if (chosen.size() > largest.size()) largest = chosen;
                if (extend(std::move(next))) return true;
                chosen.pop_back();
                if (timedOut) return false;
            }
        }
        return false;
    }

    std::vector<int> chosen;
    // The largest family met on the way, for a search out of time.
    std::vector<int> largest;
    long long nodes = 0;
    bool timedOut = false;

private:
    const std::vector<Bits>& compatible;
    int count;
    const Watch& watch;
};

}  // namespace

// The exhaustive search; false when the space is too large for it.
bool searchExhaustively(const FamilyBounds& bounds, const Watch& watch, int threads,
                        FamilyResult& result) {
    long long space = 1;
    for (int c = 0; c < bounds.period; ++c) {
        space *= bounds.slots;
        if (space > mostListedCodes) return false;
    }
    CodeLister lister(bounds, watch);
    const bool listed = lister.list(0);
    result.steps += lister.nodes;
    if (lister.timedOut) {
        result.outcome = FamilyResult::Outcome::timedOut;
        result.reason = "the time limit passed while the codes were listed";
        result.exhaustive = true;
        return true;
    }
    if (!listed) return false;
    const std::vector<std::vector<int>>& codes = lister.codes;
    const int n = static_cast<int>(codes.size());
    result.exhaustive = true;
    if (n < bounds.count) {
        result.outcome = FamilyResult::Outcome::impossible;
        result.reason = "only " + std::to_string(n) + " codes of period " +
                        std::to_string(bounds.period) + " and " + std::to_string(bounds.slots) +
                        " slots keep their auto hits within " + std::to_string(bounds.maxAuto);
        return true;
    }
    const std::size_t words = static_cast<std::size_t>(n + 63) / 64;
    const std::vector<Bits> compatible = compatibility(codes, bounds, watch, threads);
    if (watch.over()) {
        result.outcome = FamilyResult::Outcome::timedOut;
        result.reason = "the time limit passed while the codes were compared";
        return true;
    }
    // Reversing the columns or the slots of every code keeps every hit
    // count, so each family has an image whose code of least orbit (the
    // least code among the four images of its codes) is that orbit's least
    // code: the search takes such a code first, then codes of orbits no
    // less, each family once up to the symmetries instead of up to four
    // times.
    std::vector<int> orbit(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) {
        int least = v;
        for (int which = 1; which < 4; ++which) {
            std::vector<int> image(codes[v]);
            if ((which & 1) != 0) std::reverse(image.begin(), image.end());
            if ((which & 2) != 0) {
                for (int& hop : image) hop = bounds.slots - 1 - hop;
            }
            // The images meet the auto bound too, so they are listed.
            const auto at = std::lower_bound(codes.begin(), codes.end(), image);
            least = std::min(least, static_cast<int>(at - codes.begin()));
        }
        orbit[v] = least;
    }
    CliqueSearch clique(compatible, bounds.count, watch);
    bool found = false;
    for (int first = 0; first < n && !found && !clique.timedOut; ++first) {
        if (orbit[first] != first) continue;
        Bits candidates(words, 0);
        for (int b = first + 1; b < n; ++b) {
            if (orbit[b] >= first && (compatible[first][b / 64] >> (b % 64) & 1) != 0) {
                candidates[b / 64] |= 1ull << (b % 64);
            }
        }
        clique.chosen = {first};
        if (clique.largest.empty()) clique.largest = clique.chosen;
        found = clique.extend(std::move(candidates));
    }
    result.steps += clique.nodes;
    if (found) {
        result.outcome = FamilyResult::Outcome::found;
        for (const int v : clique.chosen) result.codes.push_back(codes[v]);
    } else if (clique.timedOut) {
        result.outcome = FamilyResult::Outcome::timedOut;
        result.reason = "the time limit passed during the exhaustive search";
        for (const int v : clique.largest) result.codes.push_back(codes[v]);
    } else {
        result.outcome = FamilyResult::Outcome::impossible;
        result.reason = "no " + std::to_string(bounds.count) + " of the " + std::to_string(n) +
                        " codes within the auto bound keep every pair's cross hits within " +
                        std::to_string(bounds.maxCross) + " (exhaustive search)";
    }
    return true;
}

}  // namespace hopsim::search::detail
