// The cost of the figures of one pair of hyperbolic congruence codes: the
// pulse walk of computeStats against the direct cell enumeration.  Run with
// OMP_NUM_THREADS irrelevant: one pair runs on one core.
#include <benchmark/benchmark.h>

#include <memory>

#include "direct_hits.h"
#include "hitmatrix.h"

namespace {

// Two codes of one family, their traces silenced while they live.
struct CodePair {
    const hopsim::TraceRedirect quiet{nullptr};
    std::unique_ptr<HopCode> a;
    std::unique_ptr<HopCode> b;
    explicit CodePair(int period)
        : a(std::make_unique<HyperHopCode>(period, 1)),
          b(std::make_unique<HyperHopCode>(period, period / 2)) {}
};

void computeStatsHcc(benchmark::State& state) {
    const int period = static_cast<int>(state.range(0));
    const CodePair codes(period);
    for (auto _ : state) {
        std::unique_ptr<HitStat> stat(computeStats(*codes.a, *codes.b));
        benchmark::DoNotOptimize(stat->tellMean());
    }
    state.counters["ns_per_pulse_pair"] = benchmark::Counter(
        static_cast<double>(period) * period,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void directEnumerationHcc(benchmark::State& state) {
    const int period = static_cast<int>(state.range(0));
    const CodePair codes(period);
    for (auto _ : state) {
        const DirectHits direct = directHits(*codes.a, *codes.b);
        benchmark::DoNotOptimize(direct.mean);
    }
}

}  // namespace

// Periods p with p + 1 a prime of the form 3m + 2.
BENCHMARK(computeStatsHcc)
    ->Arg(490)
    ->Arg(112)
    ->Arg(28)
    ->Arg(52)
    ->Arg(106)
    ->Arg(226)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(directEnumerationHcc)->Arg(28)->Arg(52)->Arg(112)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
