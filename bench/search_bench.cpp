// The code search: every Costas array of an order on a number of threads,
// and a family of 16 codes of period 16 with at most two hits.  Each run is
// one iteration; the counters give the arrays found, the nodes of the
// backtracking and the node rate per thread.
//   search_bench --benchmark_filter='costas/16/15'
#include <benchmark/benchmark.h>

#include "search.h"
#include "trace.h"

namespace {

// Args: order, threads.
void costas(benchmark::State& state) {
    hopsim::Control control;
    control.threads = static_cast<int>(state.range(1));
    hopsim::search::CostasArrays arrays;
    for (auto _ : state) {
        arrays = hopsim::search::costasArrays(static_cast<int>(state.range(0)), control);
        benchmark::DoNotOptimize(arrays.hops.data());
    }
    state.counters["arrays"] = static_cast<double>(arrays.count());
    state.counters["nodes"] = static_cast<double>(arrays.nodes);
    state.counters["subtrees"] = static_cast<double>(arrays.subtrees);
    // Nodes per second of one thread: the node count over the wall time of
    // all threads together.
    state.counters["ns_per_node_per_thread"] = benchmark::Counter(
        static_cast<double>(arrays.nodes) / control.threads,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: period (= slots), count, bound on cross and auto hits, threads.
void family(benchmark::State& state) {
    const hopsim::TraceRedirect quiet{nullptr};
    hopsim::search::FamilyBounds bounds;
    bounds.period = static_cast<int>(state.range(0));
    bounds.slots = bounds.period;
    bounds.count = static_cast<int>(state.range(1));
    bounds.maxCross = static_cast<int>(state.range(2));
    bounds.maxAuto = static_cast<int>(state.range(2));
    hopsim::search::FamilyOptions options;
    options.seed = 1;
    options.timeLimit = 60.0;
    options.control.threads = static_cast<int>(state.range(3));
    hopsim::search::FamilyResult result;
    for (auto _ : state) {
        result = hopsim::search::searchFamily(bounds, options);
        benchmark::DoNotOptimize(result.codes.data());
    }
    state.counters["found"] = result.outcome == hopsim::search::FamilyResult::Outcome::found;
    state.counters["moves"] = static_cast<double>(result.steps);
    state.SetLabel(result.reason);
}

}  // namespace

BENCHMARK(costas)
    ->ArgsProduct({{10, 11, 12, 13, 14, 15, 16}, {1, 15}})
    ->Args({17, 15})
    ->Args({18, 15})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(family)
    ->Args({16, 16, 2, 1})
    ->Args({16, 16, 2, 15})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
