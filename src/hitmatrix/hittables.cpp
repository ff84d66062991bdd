/*
 * Sweeps a code parameter and records averaged hit figures for each value, with memory estimates
 * made beforehand. A sweep first lists its families and requires the memory of the largest one,
 * plus any recorded figures, before a code is built. Then, family by family, the codes are
 * created, hit against themselves through hitTable, averaged into a record and released, so one
 * family is alive at a time. hitTable is the shared core: it plans the pairs, runs them, sums
 * their figures and passes them to an optional sink.
 */
#include "hittables.h"

#include <algorithm>
#include <memory>
#include <string>

namespace hopsim {

namespace {

std::uint64_t countOfProduct(long long a, long long b) {
    return sizeProduct(countOf(a), countOf(b));
}

// The codes of one swept value, built in order and released in order.
template <class Code>
class SweptCodes {
public:
    template <class Build>
    SweptCodes(int count, Build build) {
        // build(i) must return an owning pointer. The view takes the raw pointers of the heap
        // objects, so it would stay right even if the owning vector moved its elements.
        codes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) codes.push_back(build(i));
        for (const auto& code : codes) view.push_back(code.get());
    }
    SweptCodes(const SweptCodes&) = delete;
    SweptCodes& operator=(const SweptCodes&) = delete;
    // Each code writes its destructor trace, code 0 first.
    ~SweptCodes() {
        // The standard does not fix the order in which a vector destroys its elements, so the
        // explicit reset is what keeps the traces in order.
        for (auto& code : codes) code.reset();
    }
    const std::vector<const HopCode*>& list() const { return view; }

private:
    std::vector<std::unique_ptr<Code>> codes;
    // Borrowed pointers, valid only as long as this object; the const view is the form hitTable
    // takes.
    std::vector<const HopCode*> view;
};

// One value of a sweep: its record with the averages over every ordered
// pair of its codes.
// `before` pairs of the earlier families of `all` were handed over.
template <class Code, class Build>
HitStatParameter sweptValue(int parameter, int count, Build build, const SweepHooks& hooks,
                            long long before, long long all) {
    HitStatParameter record;
    record.setParameter(parameter);
    // A stop is looked for before the creating hook and before any code of this value is built.
    hooks.control.checkStop();
    if (hooks.creating) hooks.creating(parameter);
    // The codes live until the return, so their destructor traces come after the done hook.
    const SweptCodes<Code> codes(count, build);
    if (hooks.calculating) hooks.calculating(parameter);
    // The table counts its own pairs from zero, so a copy of the control shifts them to the whole
    // sweep. With families of 4 and 6 codes, all is 16 + 36 = 52; 10 pairs done in the second
    // family are reported as 26 of 52.
    Control control = hooks.control;
    if (hooks.control.progress) {
        control.progress = [&hooks, before, all](long long done, long long) {
            hooks.control.progress(before + done, all);
        };
    }
    const FigureSums sums = hitTable(codes.list(), codes.list(), hooks.pair,
                                     {.share = hooks.share,
                                      .periodic = hooks.periodic,
                                      .record = hooks.record,
                                      .control = control});
    sums.setAveragesOf(record);
    if (hooks.done) hooks.done(parameter);
    return record;
}

// The pairs a table computes at most: a list against itself computes a pair
// or its swapped pair, never both.
std::uint64_t representativesOf(std::uint64_t pairs, long long rows, bool oneList) {
    // Holds for a square table only: 4 codes give 16 ordered pairs, and (16 + 4) / 2 = 10 is the 4
    // codes against themselves plus 6 unordered pairs.
    return oneList ? sizeSum(pairs, countOf(rows)) / 2 : pairs;
}

}  // namespace

MemoryNeeds& addCodeNeeds(MemoryNeeds& needs, long long codes, long long columns) {
    // A code is its object and its hop values, each a block of its own, and
    // the lists that hold it.
    const std::uint64_t perCode =
        sizeSum(sizeSum(sizeProduct(countOf(columns), sizeof(int)), 2 * blockOverhead),
                sizeof(HopCode) + 2 * sizeof(void*));
    // The two block overheads are for the object and its hop values; the two pointers are its
    // entries in the owning list and in the view.
    return needs.bytes(sizeProduct(countOf(codes), perCode), "codes");
}

MemoryNeeds& addTableNeeds(MemoryNeeds& needs, long long rows, long long columns, bool kept,
                           bool oneList) {
    const std::uint64_t pairs = countOfProduct(rows, columns);
    const std::uint64_t representatives = representativesOf(pairs, rows, oneList);
    needs.bytes(sizeSum(sizeProduct(pairs, PairPlan::bytesPerPair),
                        sizeProduct(representatives, PairPlan::bytesPerRepresentative)),
                "plan");
    needs.bytes(
        sizeProduct(representatives, sizeof(PairFigures) + TableRun::bytesPerRepresentative),
        "figures while the table runs");
    // A sweep passes false here, since it keeps only the averages and no cell per pair.
    if (kept) {
        needs.array<std::unique_ptr<HitStat>>(pairs, "table cells");
        needs.each<HitStat>(pairs, "figures of the pairs");
        // The reports write a row at a time, a figure in at most 13 bytes.
        needs.bytes(sizeProduct(pairs, 13), "report text");
    }
    return needs;
}

MemoryNeeds& addRecordNeeds(MemoryNeeds& needs, long long rows, long long columns, bool oneList) {
    const std::uint64_t representatives =
        representativesOf(countOfProduct(rows, columns), rows, oneList);
    return needs.array<PairFigures>(representatives, "recorded figures");
}

FigureSums hitTable(const std::vector<const HopCode*>& rowCodes,
                    const std::vector<const HopCode*>& columnCodes, const PairSink& sink,
                    const TableOptions& options) {
    // The plan's work estimate refers to kind, so kind is declared first and outlives the plan.
    const HitKind kind{rowCodes, columnCodes, options.periodic};
    const PairPlan plan(classesOf(rowCodes, columnCodes), HitKind::symmetries,
                        [&kind](int i, int j) { return kind.workOf(i, j); });
    FigureSums sums;
    everyPair(
        kind, plan,
        [&](int i, int j, const PairFigures& figures) {
            // The pair enters the sums before the sink sees it, and an empty sink is skipped.
            sums.add(figures);
            if (sink) sink(i, j, figures);
        },
        options.share != nullptr ? *options.share : everythingHere(), options.known, options.record,
        options.control);
    return sums;
}

std::vector<SweptFamily> hopsSweepFamilies(int left, int right, bool recorded) {
    std::vector<SweptFamily> families;
    // The largest family swept is held at once, never two.
    int largest = 0;
    for (const int p : sweptPrimes) {
        // Both bounds are inclusive. A prime p gives p - 1 codes, so 7 gives 6; a range without a
        // swept prime gives an empty list.
        if (p < left || p > right) continue;
        families.push_back({p, p - 1, p - 1});
        largest = std::max(largest, p - 1);
    }
    MemoryNeeds needs("the sweep's largest family, " + std::to_string(largest) + " codes of " +
                      std::to_string(largest) + " columns,");
    addCodeNeeds(needs, largest, largest);
    addTableNeeds(needs, largest, largest, false, true);
    // A record keeps the figures of every family of the sweep.
    if (recorded) {
        // Recorded figures outlast their family, so their needs add up over the sweep, while the
        // working memory counts once.
        for (const SweptFamily& family : families)
            addRecordNeeds(needs, family.codes, family.codes, true);
    }
    needs.require();
    return families;
}

std::vector<SweptFamily> multiplicitySweepFamilies(int hops, int maxMultiplicity, bool recorded) {
    // Halving hops leaves at least two codes in every family. With 10 hops and a limit of 8, m
    // runs from 1 to 5 and the families have 10, 5, 3, 2 and 2 codes.
    const int multiplicities = min(hops / 2, maxMultiplicity);
    // Fewer than two hops, or a limit below 1, ends here with no families and no memory
    // requirement.
    if (multiplicities < 1) return {};
    // Multiplicity 1 holds the most: hops codes of hops columns.
    MemoryNeeds needs(std::to_string(hops) + " codes of " + std::to_string(hops) + " columns");
    addCodeNeeds(needs, hops, hops);
    addTableNeeds(needs, hops, hops, false, true);
    std::vector<SweptFamily> families;
    families.reserve(static_cast<std::size_t>(multiplicities));
    for (int m = 1; m <= multiplicities; ++m) {
        // The integer division drops the remainder; the product is widened first so that it cannot
        // overflow an int.
        families.push_back({m, hops / m, static_cast<long long>(m) * hops});
        if (recorded) addRecordNeeds(needs, hops / m, hops / m, true);
    }
    needs.require();
    return families;
}

namespace {

// The pairs of every family of a sweep.
long long pairsOf(const std::vector<SweptFamily>& families) {
    long long pairs = 0;
    for (const SweptFamily& family : families) {
        // Ordered pairs, a code against itself included, in the same measure that the sweeps add
        // to before.
        pairs += static_cast<long long>(family.codes) * family.codes;
    }
    return pairs;
}

}  // namespace

std::vector<HitStatParameter> hopsSweep(int left, int right, const SweepHooks& hooks) {
    std::vector<HitStatParameter> records;
    const std::vector<SweptFamily> families =
        hopsSweepFamilies(left, right, hooks.record != nullptr);
    // The total must be known before the first family runs, because every progress report carries
    // it.
    const long long all = pairsOf(families);
    long long before = 0;
    for (const SweptFamily& family : families) {
        const int nh = family.codes;
        records.push_back(sweptValue<HyperHopCode>(
            family.parameter, nh,
            [nh, &hooks](int i) {
                // Indices start at 1, so nh = 6 builds the codes 1 to 6.
                return std::make_unique<HyperHopCode>(nh, i + 1, HyperbolicIndex::checked,
                                                      hooks.trace);
            },
            hooks, before, all));
        // Advanced only after the family is finished, so that the next one's progress continues
        // where this one ended.
        before += static_cast<long long>(nh) * nh;
    }
    return records;
}

std::vector<HitStatParameter> multiplicitySweep(int hops, int maxMultiplicity,
                                                const SweepHooks& hooks) {
    std::vector<HitStatParameter> records;
    const std::vector<SweptFamily> families =
        multiplicitySweepFamilies(hops, maxMultiplicity, hooks.record != nullptr);
    const long long all = pairsOf(families);
    long long before = 0;
    for (const SweptFamily& family : families) {
        const int m = family.parameter;
        records.push_back(sweptValue<HyperExtHopCode>(
            m, family.codes,
            [m, hops, &hooks](int i) {
                // The index runs from 1 to hops / m: with m = 3 and 10 hops, the codes 1, 2 and 3.
                return std::make_unique<HyperExtHopCode>(m, hops, i + 1, hooks.trace);
            },
            hooks, before, all));
        before += static_cast<long long>(family.codes) * family.codes;
    }
    return records;
}

}  // namespace hopsim
