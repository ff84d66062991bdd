// The access point's correlator walking pulses against the full double loop,
// and the sampled signal grown geometrically against a copy per chip.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "drivers.h"
#include "hopcode.h"
#include "naive_signal.h"
#include "signalstxrx.h"

namespace {

std::unique_ptr<THSequence> sequenceOf(const HopCode& code) {
    return std::unique_ptr<THSequence>(code.giveTHSequence());
}

// One code period and the received sequence of the channel: 100 hops, index
// 1, 4 units, 4 periods, 20 interferers, built by the driver's own steps.
struct Channel {
    std::unique_ptr<THSequence> reference;
    std::unique_ptr<THSequence> received;

    Channel() {
        const hopsim::TraceRedirect quiet(nullptr);  // no trace lines
        const int hops = 100;
        const int units = 4;
        const int periods = 4;
        const HyperHopCode code(hops, 1);
        reference = sequenceOf(code);
        const THSequence transmitted = periodicSequence(*reference, units, periods);
        received = std::make_unique<THSequence>(transmitted +
                                                interferenceOf(transmitted.tellLength(), hops, 20));
    }
};

const Channel& channel() {
    static const Channel built;
    return built;
}

void channelCorrelatorPulseWalk(benchmark::State& state) {
    const Channel& c = channel();
    for (auto _ : state) benchmark::DoNotOptimize((*c.reference * *c.received).tellMaximum());
}
BENCHMARK(channelCorrelatorPulseWalk)->Unit(benchmark::kMillisecond);

void channelCorrelatorFullLoop(benchmark::State& state) {
    const Channel& c = channel();
    for (auto _ : state) {
        benchmark::DoNotOptimize(directCorrelation(*c.reference, *c.received).tellMaximum());
    }
}
BENCHMARK(channelCorrelatorFullLoop)->Unit(benchmark::kMillisecond)->Iterations(2);

// The sequences of the extended family with 100 hops and multiplicity 2.
struct Family {
    std::vector<std::unique_ptr<THSequence>> sequences;

    Family() {
        const hopsim::TraceRedirect quiet(nullptr);  // no trace lines
        const int hops = 100;
        const int multiplicity = 2;
        for (int k = 1; k <= hops / multiplicity; ++k) {
            sequences.push_back(sequenceOf(HyperExtHopCode(multiplicity, hops, k)));
        }
    }
};

const Family& family() {
    static const Family built;
    return built;
}

// One cross-correlation and one auto-correlation of the family, as every
// entry of the undesired-hit matrix needs.
void familyPairPulseWalk(benchmark::State& state) {
    const auto& s = family().sequences;
    THSequence x(1, 0, 0, 0, 0, 0);
    for (auto _ : state) {
        x = *s[1] * *s[0];
        benchmark::DoNotOptimize(x.tellMaximum());
        x = *s[1] * *s[1];
        benchmark::DoNotOptimize(x.tellSubmaximum());
    }
}
BENCHMARK(familyPairPulseWalk)->Unit(benchmark::kMillisecond);

void familyPairFullLoop(benchmark::State& state) {
    const auto& s = family().sequences;
    THSequence x(1, 0, 0, 0, 0, 0);
    for (auto _ : state) {
        x = directCorrelation(*s[1], *s[0]);
        benchmark::DoNotOptimize(x.tellMaximum());
        x = directCorrelation(*s[1], *s[1]);
        benchmark::DoNotOptimize(x.tellSubmaximum());
    }
}
BENCHMARK(familyPairFullLoop)->Unit(benchmark::kMillisecond)->Iterations(2);

// The whole matrix, n (n + 1) / 2 = 1275 correlations, walking pulses.
void familyMatrixPulseWalk(benchmark::State& state) {
    const auto& s = family().sequences;
    const int n = static_cast<int>(s.size());
    THSequence x(1, 0, 0, 0, 0, 0);
    for (auto _ : state) {
        float total = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                x = *s[i] * *s[j];
                total += x.tellMaximum();
            }
            x = *s[i] * *s[i];
            total += x.tellSubmaximum();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(familyMatrixPulseWalk)->Unit(benchmark::kMillisecond);

// A 10 000-chip sequence (the 100-hop code) into a pulse of 16 samples.
struct Signal {
    std::unique_ptr<THSequence> chips;
    Monocycle pulse{16, -0.5f, 0.5f};

    Signal() {
        const hopsim::TraceRedirect quiet(nullptr);  // no trace lines
        chips = sequenceOf(HyperHopCode(100, 3));
    }
};

const Signal& signal() {
    static const Signal built;
    return built;
}

void signalGeometricGrowth(benchmark::State& state) {
    const Signal& s = signal();
    for (auto _ : state) {
        const std::unique_ptr<THSequence> result(generateSignal(*s.chips, s.pulse));
        benchmark::DoNotOptimize(result->tellLength());
    }
}
BENCHMARK(signalGeometricGrowth)->Unit(benchmark::kMillisecond);

void signalCopyPerChip(benchmark::State& state) {
    const Signal& s = signal();
    for (auto _ : state) {
        benchmark::DoNotOptimize(naiveGenerateSignal(*s.chips, s.pulse).tellLength());
    }
}
BENCHMARK(signalCopyPerChip)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
