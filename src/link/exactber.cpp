// The entry of the exact rate on the AWGN link: the tasks of the receivers'
// code phases, the interferers' laws (enumerated, cut into cells, or binned
// for the characteristic function) and the rates from them, with one finer
// try where cells cut for a guess of the rate were too coarse.
#include "exactber.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "channellink.h"
#include "exactcf.h"
#include "exactlaw.h"
#include "exacttasks.h"
#include "failure.h"
#include "linkmodel.h"
#include "monocycles.h"
#include "parallel.h"

namespace hopsim::link {

namespace {

using model::Link;

using law::Atom;
using law::Derivatives;
using law::Law;
using law::merge;
using law::nodes;
using law::order;
using law::tail;
using law::Task;

using exact::Binned;
using exact::Cutting;
using exact::interfererBins;
using exact::interfererLaw;
using exact::invert;
using exact::LocalSlopes;
using exact::Meeting;
using exact::ownLaw;
using exact::PairTables;
using exact::Spectrum;
using exact::spectrumOf;

}  // namespace

namespace {

// A noisy point of continuous delays whose bound missed the tolerance with
// cells cut for a guess of the rate: worth one more try with finer cells.
struct TooCoarse {};

// The bounds of the correlation's derivatives (Derivatives, LocalSlopes)
// are the largest sizes of Hermite functions on grids 1e-4 apart, some 0.1 s
// of work that depends on the pulse's reach alone (lowest() and highest(),
// what their constructors read): the calls of a run cut into ranges of tasks
// take them from here, once per pulse and process.  A few pulses are kept;
// one in use stays alive while it is.
template <class Bounds>
std::shared_ptr<const Bounds> sharedBounds(const PulseResponse& response) {
    static std::mutex mutex;
    static std::map<std::pair<double, double>, std::shared_ptr<const Bounds>> kept;
    const std::pair<double, double> key{response.lowest(), response.highest()};
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = kept.find(key);
    if (found == kept.end()) {
        if (kept.size() >= 8) kept.clear();
        found = kept.emplace(key, std::make_shared<const Bounds>(response)).first;
    }
    return found->second;
}

// What every entry of the exact rate refuses alike, and the tasks it sums.
struct Run {
    std::vector<int> receivers;
    std::vector<Link> links;
    std::vector<Task> tasks;
    // Continuous delays with some noisy point: the characteristic function.
    bool inverted = false;
};

Run runOf(const std::vector<LinkCode>& codes, const std::vector<double>& ebn0Db,
          const LinkSettings& settings, double tolerance) {
    law::checkTolerance(tolerance);
    law::checkPoints(ebn0Db);
    checkLink(codes, settings);
    if (model::hasChannel(settings)) {
        refuse("the exact rate is that of the AWGN link: no channel and no jitter");
    }
    Run run;
    run.receivers = model::receiversOf(settings);
    for (const int r : run.receivers) run.links.push_back(model::linkOf(codes, settings, r));
    run.tasks = law::tasksOf(run.links, settings.pulsesPerBit);
    bool anyNoisy = false;
    for (const double point : ebn0Db) anyNoisy = anyNoisy || std::isfinite(point);
    run.inverted = !settings.synchronous && anyNoisy;
    return run;
}

// The weighted bounds of the tasks first ... end - 1 at every point.  What a
// task computes depends on the other tasks only through what is fitted to
// all of them (the bins' width, the pair tables' cells, from the quietest
// and strictest task), which is taken from all of them whichever are
// computed: a task's bounds are the same bits in any range.
ExactBounds boundsCut(const Run& run, const std::vector<double>& ebn0Db, double tolerance,
                      std::size_t first, std::size_t end, const Control& control,
                      double strictness) {
    const std::vector<Link>& links = run.links;
    const std::vector<Task>& tasks = run.tasks;
    if (first >= end || end > tasks.size()) {
        refuse("the tasks from " + std::to_string(first) + " up to " + std::to_string(end) +
               " are no range of the " + std::to_string(tasks.size()) + " tasks of the exact rate");
    }
    const std::size_t count = end - first;
    const std::size_t points = ebn0Db.size();
    // Each task's weighted bounds, summed in task order once all are done.
    std::vector<double> lowOf(count * points, 0.0);
    std::vector<double> highOf(count * points, 0.0);
    std::atomic<long long> done{0};
    const auto total = static_cast<long long>(count);
    const std::shared_ptr<const Derivatives> derivativesKept =
        sharedBounds<Derivatives>(links[0].response);
    const Derivatives& derivatives = *derivativesKept;
    // The atoms a law keeps: a convolution costs the square of it, and a
    // merge forced by it costs the moment (or width) it merges away, which
    // at 1024 stays some 1e-12 of the rate for whole-chip delays.
    const std::size_t most = 1024;
    const auto templatesOf = [&](const Task& task) {
        const Link& link = links[task.receiver];
        std::vector<double> templates(static_cast<std::size_t>(link.pulsesPerBit));
        model::placeTemplates(link, task.phase, templates);
        return templates;
    };
    // Continuous delays with noise go by the characteristic function: first
    // every interferer's law of every task, binned (one work item each, so
    // that the threads share them evenly), then each task's inversion.
    const bool inverted = run.inverted;
    // Indexed from `first`, as the bounds are.
    std::vector<std::vector<Binned>> binned(inverted ? count : 0);
    // The highest rate reported so far, from the calling thread.
    long long reported = 0;
    const auto report = [&](long long now) {
        if (control.progress && now > reported) {
            reported = now;
            control.progress(now, total);
        }
    };
    std::shared_ptr<const LocalSlopes> slopes;
    std::vector<Cutting> cuttings;
    Cutting strictest{};
    std::vector<PairTables> tables;
    // The interferers' laws of the tasks from ... to - 1 (counted from first).
    std::function<void(std::size_t, std::size_t)> buildChunk;
    if (inverted) {
        slopes = sharedBounds<LocalSlopes>(links[0].response);
        const double squared = links[0].response.squaredIntegral();
        // Each task's cutting: cells whose remainder costs the rate at the
        // quietest noise some 1e-3 of the tolerance of a guess of the rate
        // (the Gaussian approximation, at least 1e-12), spread over the
        // interferers; a w^m costs it sqrt 2 2^(m/2 - 1) Gamma(m/2) /
        // (pi sigma^m).  The bins are 0.02 of the quietest deviation of all
        // tasks wide (what they drop then costs some 1e-15 of the rate).
        cuttings.resize(tasks.size());
        double quietestOfAll = std::numeric_limits<double>::max();
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const Link& link = links[tasks[t].receiver];
            const std::vector<double> templates = templatesOf(tasks[t]);
            double quietest = std::numeric_limits<double>::max();
            for (const double point : ebn0Db) {
                const model::Noise noise(link, point);
                if (noise.on()) {
                    quietest =
                        std::min(quietest, noise.spread(templates.data(), link.pulsesPerBit));
                }
            }
            quietestOfAll = std::min(quietestOfAll, quietest);
            double interference = 0.0;
            for (std::size_t u = 1; u < link.users.size(); ++u) {
                interference += link.users[u].amplitude * link.users[u].amplitude *
                                link.pulsesPerBit * squared / link.frameTime;
            }
            const double guess =
                std::max(1e-12, tail(link.pulsesPerBit * link.response.peak() /
                                     std::sqrt(quietest * quietest + interference)));
            Cutting& cutting = cuttings[t];
            cutting.slopes = slopes.get();
            cutting.slope = derivatives.slope[1];
            cutting.atEnds = slopes->atEnds();
            cutting.density = strictness * 1e-3 * tolerance * guess /
                              static_cast<double>(std::max<std::size_t>(1, link.users.size() - 1));
            for (int m = 1; m <= order; ++m) {
                cutting.costOf[m] = std::numbers::sqrt2 * std::pow(2.0, 0.5 * m - 1.0) *
                                    std::tgamma(0.5 * m) /
                                    (std::numbers::pi * std::pow(quietest, m));
            }
        }
        // The tables of a pair alone, cut for the strictest task.
        strictest = cuttings[0];
        // A power of 2 (see characteristic).
        const double width = std::exp2(std::floor(std::log2(0.02 * quietestOfAll)));
        for (Cutting& cutting : cuttings) {
            cutting.width = width;
            strictest.density = std::min(strictest.density, cutting.density);
            for (int m = 1; m <= order; ++m) {
                strictest.costOf[m] = std::max(strictest.costOf[m], cutting.costOf[m]);
            }
        }
        strictest.width = width;
        const int itemWorkers = threadsOf(count * (links[0].users.size() - 1), control.threads);
        for (int w = 0; w < itemWorkers; ++w) tables.emplace_back(links[0], strictest);
        buildChunk = [&](std::size_t from, std::size_t to) {
            std::vector<std::pair<std::size_t, std::size_t>> items;
            for (std::size_t t = from; t < to; ++t) {
                const std::size_t interferers = links[tasks[first + t].receiver].users.size() - 1;
                binned[t].resize(interferers);
                for (std::size_t k = 0; k < interferers; ++k) items.emplace_back(t, k);
            }
            std::atomic<long long> itemsDone{0};
            const auto itemCount = static_cast<long long>(items.size());
            forEachOnThreads(
                items.size(), threadsOf(items.size(), control.threads),
                [&](std::size_t i, int worker) {
                    PairTables& mine = tables[static_cast<std::size_t>(worker)];
                    const auto [t, k] = items[i];
                    const Task& task = tasks[first + t];
                    const Link& link = links[task.receiver];
                    const std::vector<double> templates = templatesOf(task);
                    const Meeting meeting(link, templates);
                    binned[t][k] = interfererBins(link, meeting, link.users[k + 1],
                                                  cuttings[first + t], mine, control.stop);
                    const long long now = itemsDone.fetch_add(1) + 1;
                    if (worker == 0) {
                        report(static_cast<long long>(from) +
                               now * static_cast<long long>(to - from) / (2 * itemCount));
                    }
                });
        };
    }
    // Continuous delays' laws are held for 32 tasks at a time.
    const std::size_t chunk = inverted ? 32 : count;
    for (std::size_t begin = 0; begin < count; begin += chunk) {
        const std::size_t last = std::min(count, begin + chunk);
        if (inverted) buildChunk(begin, last);
        std::atomic<long long> chunkDone{0};
        forEachOnThreads(
            last - begin, threadsOf(last - begin, control.threads), [&](std::size_t i, int worker) {
                const std::size_t t = begin + i;
                control.checkStop();
                const Task& task = tasks[first + t];
                const Link& link = links[task.receiver];
                const std::size_t interferers = link.users.size() - 1;
                const std::vector<double> templates = templatesOf(task);
                const Meeting meeting(link, templates);
                std::vector<double> sigmas(points);
                for (std::size_t e = 0; e < points; ++e) {
                    const model::Noise noise(link, ebn0Db[e]);
                    sigmas[e] =
                        noise.on() ? noise.spread(templates.data(), link.pulsesPerBit) : 0.0;
                }
                const law::Points asked = law::pointsOf(sigmas, tolerance, interferers);
                const double finest = asked.finest;
                const bool noisy = asked.noisy, noiseless = asked.noiseless;
                const double quietest = asked.quietest;
                std::vector<Law> smooth, sharp;
                law::interferersLaws(
                    link, asked, !inverted, tolerance, derivatives, control, smooth, sharp,
                    [&](std::size_t k, double cell, double density, bool points) {
                        return interfererLaw(link, meeting, link.users[k], cell, density, quietest,
                                             derivatives, points, finest, most, control.stop);
                    });
                std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
                Spectrum spectrum;
                if (inverted && noisy) {
                    double ownHull = 0.0;
                    for (int bit = 0; bit < 2; ++bit) {
                        for (const Atom& atom : ownLaw(link, meeting, task.phase, bit)) {
                            ownHull = std::max({ownHull, std::abs(atom.low), std::abs(atom.high)});
                        }
                    }
                    spectrum = spectrumOf(binned[t], ownHull, sigmas);
                    binned[t].clear();
                    binned[t].shrink_to_fit();
                }
                for (int bit = 0; bit < 2; ++bit) {
                    const std::vector<Atom> ownAtoms = ownLaw(link, meeting, task.phase, bit);
                    if (noiseless) {
                        law::noiselessBounds(ownAtoms, sharp, bit, sigmas, finest, most, taskLow,
                                             taskHigh);
                    }
                    if (!noisy) continue;
                    if (inverted) {
                        invert(spectrum, ownAtoms, bit, sigmas, taskLow, taskHigh);
                    } else {
                        law::noisyBounds(ownAtoms, smooth, bit, sigmas, asked.noisyWidth, most,
                                         derivatives, taskLow, taskHigh);
                    }
                }
                for (std::size_t e = 0; e < points; ++e) {
                    lowOf[t * points + e] = task.weight * taskLow[e];
                    highOf[t * points + e] = task.weight * taskHigh[e];
                }
                const long long now = done.fetch_add(1) + 1;
                const long long inChunk = chunkDone.fetch_add(1) + 1;
                if (worker == 0) {
                    report(inverted ? static_cast<long long>(begin) +
                                          (static_cast<long long>(last - begin) + inChunk) / 2
                                    : now);
                }
            });
    }
    if (control.progress) control.progress(total, total);
    return {std::move(lowOf), std::move(highOf)};
}

// The rates from every task's bounds; empty where a noisy point of
// continuous delays missed the tolerance with cells not yet finer.
std::optional<std::vector<std::vector<ExactRate>>> joined(const Run& run,
                                                          const std::vector<double>& ebn0Db,
                                                          double tolerance,
                                                          const ExactBounds& bounds, bool finer) {
    const std::size_t points = ebn0Db.size();
    if (bounds.low.size() != run.tasks.size() * points || bounds.high.size() != bounds.low.size()) {
        refuse("the bounds of the exact rate are " + std::to_string(run.tasks.size()) +
               " tasks at " + std::to_string(points) + " points, not " +
               std::to_string(bounds.low.size()) + " and " + std::to_string(bounds.high.size()) +
               " values");
    }
    std::vector<double> low, high;
    law::summed(run.tasks, bounds.low, bounds.high, run.links.size(), points, low, high);
    try {
        return law::ratesWithin(low, high, run.receivers, ebn0Db, tolerance,
                                "the exact rate of receiver ", [&](std::size_t e) {
                                    if (!finer && run.inverted && std::isfinite(ebn0Db[e])) {
                                        throw TooCoarse();
                                    }
                                });
    } catch (const TooCoarse&) {
        return std::nullopt;
    }
}

// The cells of continuous delays are cut for the Gaussian approximation's
// rate; where the true one lies far below, a second try cuts them for a
// millionth of it (some 4 times as many).
double strictnessOf(bool finer) { return finer ? 1e-6 : 1.0; }

}  // namespace

std::vector<std::vector<ExactRate>> exactRates(const std::vector<LinkCode>& codes,
                                               const std::vector<double>& ebn0Db,
                                               const LinkSettings& settings, double tolerance,
                                               const Control& control) {
    const Run run = runOf(codes, ebn0Db, settings, tolerance);
    for (const bool finer : {false, true}) {
        const ExactBounds bounds =
            boundsCut(run, ebn0Db, tolerance, 0, run.tasks.size(), control, strictnessOf(finer));
        if (auto rates = joined(run, ebn0Db, tolerance, bounds, finer)) return *rates;
    }
    // The finer try refuses what it misses rather than return nothing.
    violatedCondition("the finer try returns its rates", "link", "exactRates");
}

std::size_t exactTaskCount(const std::vector<LinkCode>& codes, const std::vector<double>& ebn0Db,
                           const LinkSettings& settings, double tolerance) {
    return runOf(codes, ebn0Db, settings, tolerance).tasks.size();
}

ExactBounds exactTaskBounds(const std::vector<LinkCode>& codes, const std::vector<double>& ebn0Db,
                            const LinkSettings& settings, double tolerance, std::size_t first,
                            std::size_t end, bool finer, const Control& control) {
    const Run run = runOf(codes, ebn0Db, settings, tolerance);
    return boundsCut(run, ebn0Db, tolerance, first, end, control, strictnessOf(finer));
}

std::optional<std::vector<std::vector<ExactRate>>> exactRatesJoined(
    const std::vector<LinkCode>& codes, const std::vector<double>& ebn0Db,
    const LinkSettings& settings, double tolerance, const ExactBounds& bounds, bool finer) {
    return joined(runOf(codes, ebn0Db, settings, tolerance), ebn0Db, tolerance, bounds, finer);
}

}  // namespace hopsim::link
