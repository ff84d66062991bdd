// The access point's correlator alone, on the sequences of a real run read
// back from its script: today's way (every left pulse over every right pulse
// into the whole output, on one core) against the pieces of output chips
// summed on one thread and on every core.  Every way must give the script's
// CORR chips exactly.
//   channel_correlation [benchmark flags] SCRIPT   (a copy of /root/access_point.m)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "parallel.h"
#include "thsequence.h"

namespace {

struct Channel {
    int periodLength = 0;
    std::vector<float> transmitted;
    std::vector<float> received;
    std::vector<float> correlation;
};

// The chips of block name ("TXSEQ = [ " ... "];"), continuation lines joined.
std::vector<float> blockOf(const std::string& script, const std::string& name) {
    const std::size_t start = script.find(name + " = [ ");
    const std::size_t end = script.find("];", start);
    if (start == std::string::npos || end == std::string::npos) {
        std::cerr << "no block " << name << " in the script\n";
        std::exit(2);
    }
    std::string text = script.substr(start + name.size() + 4, end - start - name.size() - 4);
    for (std::size_t dots = text.find("..."); dots != std::string::npos;
         dots = text.find("...", dots)) {
        text.replace(dots, 3, "   ");
    }
    std::istringstream in(text);
    std::vector<float> chips;
    for (float x; in >> x;) chips.push_back(x);
    return chips;
}

Channel channelOf(const char* path) {
    std::ifstream file(path);
    std::stringstream whole;
    whole << file.rdbuf();
    const std::string script = whole.str();
    Channel channel;
    channel.transmitted = blockOf(script, "TXSEQ");
    channel.received = blockOf(script, "RXSEQ");
    channel.correlation = blockOf(script, "CORR");
    // The period length is the tick step of the plots: [0:L:N-1].
    const std::size_t ticks = script.find("set(gca,'XTick',[0:");
    channel.periodLength = std::atoi(script.c_str() + ticks + 19);
    return channel;
}

// Today's way: the sums of every pulse pair, row after row over the whole
// output, then the sequence built from them.
float accumulate(float sum, float a, float b) {
    return static_cast<float>(static_cast<long double>(sum) +
                              static_cast<long double>(a) * static_cast<long double>(b));
}

THSequence todaysCorrelation(const THSequence& x, const THSequence& y) {
    std::vector<int> left;
    std::vector<int> right;
    for (int i = 0; i < x.tellLength(); ++i) {
        if (x.getChip(i) != 0.0f) left.push_back(i);
    }
    for (int i = 0; i < y.tellLength(); ++i) {
        if (y.getChip(i) != 0.0f) right.push_back(i);
    }
    const int length = x.tellLength();
    const int resultLength = length + y.tellLength() - 1;
    std::vector<float> sums(static_cast<std::size_t>(resultLength), 0.0f);
    const float* a = x.tellChips();
    const float* b = y.tellChips();
    for (const int j : left) {
        float* row = sums.data() + (length - 1 - j);
        const float aj = a[j];
        for (const int i : right) row[i] = accumulate(row[i], aj, b[i]);
    }
    return THSequence(resultLength, sums.data(), 0);
}

// The chips as the script writes them, compared with the script's CORR.
bool writesTheScriptsChips(const THSequence& result, const std::vector<float>& expected) {
    if (result.tellLength() != static_cast<int>(expected.size())) return false;
    char mine[hopsim::floatTextRoom];
    char theirs[hopsim::floatTextRoom];
    for (int k = 0; k < result.tellLength(); ++k) {
        const std::string a(mine, hopsim::floatText(mine, result.getChip(k)));
        const std::string b(theirs, hopsim::floatText(theirs, expected[k]));
        if (a != b) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::cerr << "usage: channel_correlation [benchmark flags] SCRIPT\n";
        return 2;
    }
    static const Channel channel = channelOf(argv[1]);
    static const THSequence reference(channel.periodLength, channel.transmitted.data(), 0);
    static const THSequence received(static_cast<int>(channel.received.size()),
                                     channel.received.data(), 0);
    const int cores = hopsim::runThreads();
    if (!writesTheScriptsChips(todaysCorrelation(reference, received), channel.correlation) ||
        !writesTheScriptsChips(reference * received, channel.correlation)) {
        std::cerr << "a correlation differs from the script's CORR\n";
        return 1;
    }
    benchmark::RegisterBenchmark(
        "today",
        [](benchmark::State& state) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(todaysCorrelation(reference, received).tellMaximum());
            }
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const int threads : {1, cores}) {
        benchmark::RegisterBenchmark(
            ("new/threads:" + std::to_string(threads)).c_str(),
            [threads](benchmark::State& state) {
                for (auto _ : state) {
                    benchmark::DoNotOptimize(
                        hopsim::correlation(reference, received,
                                            hopsim::Control{}.onThreads(threads))
                            .tellMaximum());
                }
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
