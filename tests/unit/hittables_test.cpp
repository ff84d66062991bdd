// The library's sweeps and the access point's undesired-hit table, as data,
// against the direct enumeration of every pair.
#include "hittables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "direct_hits.h"
#include "failure_of.h"
#include "hit_test_support.h"
#include "undesiredhits.h"

namespace {

using Codes = std::vector<std::unique_ptr<HopCode>>;

// The record of a swept value as the enumeration gives it.
HitStatParameter directRecord(int parameter, const Codes& codes) {
    const DirectAverages averages = directAverages(codes);
    HitStatParameter record;
    record.setParameter(parameter);
    record.setMaxAverage(averages.maxima);
    record.setSubMaxAverage(averages.subMaxima);
    record.setMeanAverage(averages.means);
    return record;
}

// Pairs one sweep of the library with the means to check it: sweep runs it with the test's hooks,
// families lists what it is to cover, and parameters with codes let the test rebuild the same
// families and enumerate them directly.
struct SweepCase {
    const char* name;
    std::function<std::vector<HitStatParameter>(const hopsim::SweepHooks&)> sweep;
    std::function<std::vector<hopsim::SweptFamily>()> families;
    // The parameters swept and the codes of each.
    std::vector<int> parameters;
    std::function<Codes(int parameter)> codes;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const SweepCase& c) { return out << c.name; }

class LibrarySweep : public testing::TestWithParam<SweepCase> {};

TEST_P(LibrarySweep, GivesTheAveragesOfTheEnumerationAndCallsItsHooksInOrder) {
    std::vector<std::string> calls;
    std::vector<HitStatParameter> records;
    long long pairs = 0;
    hopsim::SweepHooks hooks;
    // These three hooks write into one list, so the comparison at the end checks their order
    // relative to each other, not just how often each ran. The pair hook is only counted.
    hooks.creating = [&](int p) { calls.push_back("creating " + std::to_string(p)); };
    hooks.calculating = [&](int p) { calls.push_back("calculating " + std::to_string(p)); };
    hooks.pair = [&](int, int, const hopsim::PairFigures&) { ++pairs; };
    hooks.done = [&](int p) { calls.push_back("done " + std::to_string(p)); };
    // The constructors and destructors of codes write trace lines; running the sweep inside
    // traceOf keeps them out of the test's output.
    traceOf([&] { records = GetParam().sweep(hooks); });

    std::vector<std::string> expectedCalls;
    long long expectedPairs = 0;
    const std::vector<hopsim::SweptFamily> families = GetParam().families();
    // Both sizes are asserted because the loop indexes parameters and families by the position of
    // a record. Where parameters is empty, as for hops479, the sweep must return no record, and
    // the empty expected list then also demands that no hook ran.
    ASSERT_EQ(records.size(), GetParam().parameters.size());
    ASSERT_EQ(families.size(), records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        const int p = GetParam().parameters[k];
        // The three calls of one parameter must be complete before the next parameter starts:
        // creating 5, calculating 5, done 5, then creating 11.
        for (const char* hook : {"creating ", "calculating ", "done "}) {
            expectedCalls.push_back(hook + std::to_string(p));
        }
        Codes codes;
        traceOf([&] { codes = GetParam().codes(p); });
        // Pairs are ordered and include each code with itself. For the parameters 5, 11 and 17 the
        // families hold 4, 10 and 16 codes, so the hook must run 16 + 100 + 256 = 372 times.
        expectedPairs += static_cast<long long>(codes.size() * codes.size());
        EXPECT_EQ(families[k].parameter, p);
        EXPECT_EQ(families[k].codes, static_cast<int>(codes.size())) << p;
        // front() needs a family that is not empty. Every parameter listed in the cases gives at
        // least two codes, which a new case must keep to.
        EXPECT_EQ(families[k].period, codes.front()->tellPeriod()) << p;
        const HitStatParameter expected = directRecord(p, codes);
        EXPECT_EQ(records[k].tellParameter(), p);
        EXPECT_EQ(records[k].tellMaxAverage(), expected.tellMaxAverage()) << p;
        EXPECT_EQ(records[k].tellSubMaxAverage(), expected.tellSubMaxAverage()) << p;
        // The two maxima must agree exactly, while the mean may differ by a few units in the last
        // place from rounding.
        EXPECT_DOUBLE_EQ(records[k].tellMeanAverage(), expected.tellMeanAverage()) << p;
        traceOf([&] { codes.clear(); });
    }
    EXPECT_EQ(calls, expectedCalls);
    EXPECT_EQ(pairs, expectedPairs);
}

// The codes of a swept value p have period p - 1, so p = 5 gives HyperHopCode(4, 1) to
// HyperHopCode(4, 4). Parameter 0 is left out, as it yields a code without any hop.
Codes hyperFamily(int p) {
    Codes codes;
    for (int a = 1; a < p; ++a) codes.push_back(std::make_unique<HyperHopCode>(p - 1, a));
    return codes;
}

// Returns the builder of a family for a fixed number of hops, called later with the multiplicity
// m. The integer division sets the number of codes: 10 hops with m = 3 give 3 codes, with m = 4
// only 2.
std::function<Codes(int)> extendedFamily(int hops) {
    return [hops](int m) {
        Codes codes;
        for (int i = 1; i <= hops / m; ++i) {
            codes.push_back(std::make_unique<HyperExtHopCode>(m, hops, i));
        }
        return codes;
    };
}

// The multiplicities expected stop where hops / m falls below two codes: 10 / 5 is 2 but 10 / 6 is
// 1, so an upper limit of 8 still ends at 5, and a single hop gives no record at all.
INSTANTIATE_TEST_SUITE_P(
    Sweeps, LibrarySweep,
    testing::Values(
        SweepCase{"hops1to20",
                  [](const auto& hooks) { return hopsim::hopsSweep(1, 20, hooks); },
                  [] { return hopsim::hopsSweepFamilies(1, 20); },
                  {5, 11, 17},
                  hyperFamily},
        SweepCase{"hops5to5",
                  [](const auto& hooks) { return hopsim::hopsSweep(5, 5, hooks); },
                  [] { return hopsim::hopsSweepFamilies(5, 5); },
                  {5},
                  hyperFamily},
        SweepCase{"hops479",
                  [](const auto& hooks) { return hopsim::hopsSweep(479, 479, hooks); },
                  [] { return hopsim::hopsSweepFamilies(479, 479); },
                  {},
                  hyperFamily},
        SweepCase{"multiplicity10up3",
                  [](const auto& hooks) { return hopsim::multiplicitySweep(10, 3, hooks); },
                  [] { return hopsim::multiplicitySweepFamilies(10, 3); },
                  {1, 2, 3},
                  extendedFamily(10)},
        SweepCase{"multiplicity10up8",
                  [](const auto& hooks) { return hopsim::multiplicitySweep(10, 8, hooks); },
                  [] { return hopsim::multiplicitySweepFamilies(10, 8); },
                  {1, 2, 3, 4, 5},
                  extendedFamily(10)},
        SweepCase{"multiplicity1",
                  [](const auto& hooks) { return hopsim::multiplicitySweep(1, 5, hooks); },
                  [] { return hopsim::multiplicitySweepFamilies(1, 5); },
                  {},
                  extendedFamily(1)}),
    [](const testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

// A periodic sweep averages the periodic figures of every ordered pair,
// which differ from the aperiodic ones.
TEST(PeriodicSweep, AveragesThePeriodicFiguresOfEveryPair) {
    hopsim::SweepHooks hooks;
    hooks.periodic = true;
    std::vector<HitStatParameter> records;
    std::vector<HitStatParameter> aperiodic;
    traceOf([&] {
        records = hopsim::multiplicitySweep(10, 3, hooks);
        aperiodic = hopsim::multiplicitySweep(10, 3);
    });
    ASSERT_EQ(records.size(), 3U);
    // Shows that the two kinds of figures differ for this family, so the comparisons below would
    // notice a sweep that ignored the periodic flag.
    EXPECT_NE(records[0].tellMeanAverage(), aperiodic[0].tellMeanAverage());
    for (const HitStatParameter& record : records) {
        Codes codes;
        traceOf([&] { codes = extendedFamily(10)(record.tellParameter()); });
        std::vector<const HopCode*> list;
        for (const auto& code : codes) list.push_back(code.get());
        hopsim::FigureSums sums;
        for (const HopCode* a : list) {
            // The template argument selects the periodic figures. Both loops run over the whole
            // list, so (a, b) and (b, a) are added separately and each code also meets itself.
            for (const HopCode* b : list) sums.add(hopsim::hitkernel::figuresOf<true>(*a, *b));
        }
        HitStatParameter expected;
        sums.setAveragesOf(expected);
        EXPECT_EQ(record.tellMaxAverage(), expected.tellMaxAverage());
        EXPECT_EQ(record.tellSubMaxAverage(), expected.tellSubMaxAverage());
        EXPECT_DOUBLE_EQ(record.tellMeanAverage(), expected.tellMeanAverage());
        traceOf([&] { codes.clear(); });
    }
}

struct UndesiredCase {
    int hops;
    int multiplicity;
};

class UndesiredHits : public testing::TestWithParam<UndesiredCase> {};

// Every entry is that of the correlation of the chip sequences themselves:
// the cross-correlation maximum of S(max) x S(min), the auto-correlation
// submaximum on the diagonal.
TEST_P(UndesiredHits, AreThoseOfTheSequencesCorrelations) {
    const auto [hops, multiplicity] = GetParam();
    // The number of codes, rounded down: 28 hops with multiplicity 3 give 9 codes and a table of
    // 81 entries, while 10 with 10 give one code, which leaves just a diagonal entry.
    const int n = hops / multiplicity;
    std::vector<std::unique_ptr<THSequence>> sequences;
    traceOf([&] {
        for (int k = 1; k <= n; ++k) {
            const HyperExtHopCode code(multiplicity, hops, k);
            // The unique_ptr takes over the sequence returned here. The code itself ends with this
            // iteration, while the sequence is kept for the correlations below.
            sequences.emplace_back(code.giveTHSequence());
        }
    });
    std::vector<float> table;
    bool created = false;
    long long lastDone = 0;
    hopsim::UndesiredHitHooks hooks;
    hooks.creating = [&] { created = true; };
    hooks.control.progress = [&](long long done, long long pairs) {
        // Each call must advance the count by exactly one, so a skipped, repeated or reordered
        // pair fails here, and the check after the run that lastDone is n * n shows that none is
        // missing.
        EXPECT_EQ(done, lastDone + 1);
        EXPECT_EQ(pairs, static_cast<long long>(n) * n);
        lastDone = done;
    };
    traceOf([&] { table = hopsim::undesiredHitTable(hops, multiplicity, hooks); });
    EXPECT_TRUE(created);
    EXPECT_EQ(lastDone, static_cast<long long>(n) * n);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Taking the larger index first makes the expected table symmetric: entries (0, 2) and
            // (2, 0) both stand for sequence 2 correlated with sequence 0.
            const THSequence x = *sequences[std::max(i, j)] * *sequences[std::min(i, j)];
            const float expected = i == j ? x.tellSubmaximum() : x.tellMaximum();
            // The table is stored row by row, so entry (i, j) lies at i * n + j.
            EXPECT_EQ(table[static_cast<std::size_t>(i) * n + j], expected) << i << ", " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, UndesiredHits,
                         testing::Values(UndesiredCase{10, 5}, UndesiredCase{10, 10},
                                         UndesiredCase{16, 2}, UndesiredCase{28, 3}));

// A stop raised before the codes are built (none is built then), or from the
// progress of a pair, ends the table with the Failure of a stop before its
// last pair; progress counts the pairs handed over, in order.
struct UndesiredStop {
    const char* name;
    // The pair whose progress raises the stop; 0: raised once the table's
    // memory is reserved, before its codes are built.
    long long at;
};

std::ostream& operator<<(std::ostream& out, const UndesiredStop& c) { return out << c.name; }

class StoppedUndesiredHits : public testing::TestWithParam<UndesiredStop> {};

TEST_P(StoppedUndesiredHits, EndWithTheFailureOfAStop) {
    const long long at = GetParam().at;
    // 14 codes, 196 pairs.
    const long long pairs = 14 * 14;
    // Atomic because the progress hook sets it while the table is computed with two threads. It is
    // handed over by address and so must outlive the call.
    std::atomic<bool> stop{false};
    std::vector<long long> reported;
    hopsim::UndesiredHitHooks hooks;
    hooks.control.threads = 2;
    hooks.control.stop = &stop;
    hooks.creating = [&] {
        if (at == 0) stop = true;
    };
    hooks.control.progress = [&](long long done, long long total) {
        EXPECT_EQ(total, pairs);
        reported.push_back(done);
        // Counting starts at 1, so with at = 0 this condition does not hold and the creating hook
        // alone raises the stop.
        if (done == at) stop = true;
    };
    // The codes' trace lines tell whether any was built.
    hooks.trace = hopsim::Trace::on;
    std::ostringstream trace;
    {
        const hopsim::TraceRedirect redirect(&trace);
        expectStopped([&] { hopsim::undesiredHitTable(28, 2, hooks); });
    }
    // A stop raised before the codes are built must leave the trace empty; one raised at pair 50
    // must find their constructor lines in it.
    EXPECT_EQ(trace.str().empty(), at == 0);
    // Pairs whose figures are at hand (mirrored ones, or computed already by
    // the other thread) may still be handed over after the stop.
    EXPECT_GE(static_cast<long long>(reported.size()), at);
    // For at = 0 this allows no report at all. For at = 50 the count may lie between 50 and 195,
    // so the last of the 196 pairs must not have been reached.
    EXPECT_LT(static_cast<long long>(reported.size()), at == 0 ? 1 : pairs);
    for (std::size_t k = 0; k < reported.size(); ++k) {
        EXPECT_EQ(reported[k], static_cast<long long>(k) + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Where, StoppedUndesiredHits,
                         testing::Values(UndesiredStop{"BeforeTheCodes", 0},
                                         UndesiredStop{"AtAPair", 50}),
                         [](const testing::TestParamInfo<UndesiredStop>& info) {
                             // The returned text becomes part of the test's name, so GoogleTest
                             // requires it to be unique and made of letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
