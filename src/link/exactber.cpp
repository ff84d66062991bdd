#include "exactber.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>

#include "failure.h"
#include "linkmodel.h"
#include "parallel.h"

namespace hopsim::link {

namespace {

using model::Link;
using model::UserCode;

constexpr double eps = std::numeric_limits<double>::epsilon();

// A probability on an interval that holds the statistic (or a user's output).
struct Atom {
    double low;
    double high;
    double p;
};

// Atoms sorted by their low ends; runs of them whose union is at most
// `width` wide become one atom on that union.
void merge(std::vector<Atom>& atoms, double width) {
    std::sort(atoms.begin(), atoms.end(), [](const Atom& a, const Atom& b) {
        return a.low < b.low || (a.low == b.low && a.high < b.high);
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (kept > 0 &&
            std::max(atoms[kept - 1].high, atoms[i].high) - atoms[kept - 1].low <= width) {
            atoms[kept - 1].high = std::max(atoms[kept - 1].high, atoms[i].high);
            atoms[kept - 1].p += atoms[i].p;
        } else {
            atoms[kept++] = atoms[i];
        }
    }
    atoms.resize(kept);
}

// Merged within `width`, widened until at most `most` atoms are left.
void mergeWithin(std::vector<Atom>& atoms, double width, std::size_t most) {
    merge(atoms, width);
    while (atoms.size() > most) {
        const double span = atoms.back().high - atoms.front().low;
        width = std::max(2.0 * width, span / static_cast<double>(most));
        merge(atoms, width);
    }
}

// The law of the sum of two independent outputs; every end moved outwards
// by its rounding.
std::vector<Atom> convolved(const std::vector<Atom>& a, const std::vector<Atom>& b, double width,
                            std::size_t most) {
    std::vector<Atom> sum;
    sum.reserve(a.size() * b.size());
    for (const Atom& x : a) {
        for (const Atom& y : b) {
            const double low = x.low + y.low;
            const double high = x.high + y.high;
            sum.push_back({low - eps * std::abs(low), high + eps * std::abs(high), x.p * y.p});
        }
    }
    mergeWithin(sum, width, most);
    return sum;
}

// A pulse of a user near the bit: its time from the user's frame 0 (m Tf +
// hop Tc) and the index of its data bit (floor(m / Ns)).
struct Pulse {
    double time;
    long long bit;
};

long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

long long positiveMod(long long a, long long b) {
    const long long r = a % b;
    return r < 0 ? r + b : r;
}

// What the bit's templates see of one user.
class Meeting {
public:
    Meeting(const Link& link, const std::vector<double>& templates)
        : link_(link), templates_(templates) {}

    // The user's pulses that can reach a template for a delay of its frame 0
    // (from the bit's start) in [from, to]; `phase` is the column of its
    // frame 0.
    std::vector<Pulse> pulsesNear(const UserCode& user, long long phase, double from,
                                  double to) const {
        const double tf = link_.frameTime;
        const PulseResponse& response = link_.response;
        const auto first = static_cast<long long>(std::floor(
                               (templates_.front() + response.lowest() - to - user.reach) / tf)) -
                           1;
        const auto last = static_cast<long long>(
                              std::ceil((templates_.back() + response.highest() - from) / tf)) +
                          1;
        std::vector<Pulse> pulses;
        for (long long m = first; m <= last; ++m) {
            const int hop =
                user.hops[static_cast<std::size_t>(positiveMod(phase + m, user.period))];
            if (hop < 0) continue;
            pulses.push_back({static_cast<double>(m) * tf + hop * link_.chipTime,
                              floorDiv(m, link_.pulsesPerBit)});
        }
        return pulses;
    }

    // The output of pulses (bits[i] the data bit of pulses[i]) at delay d,
    // and the bound of its rounding (64 ulp of Ep per correlation, the sum's
    // own rounding beside it).
    double output(const std::vector<Pulse>& pulses, const std::vector<int>& bits, double d,
                  double& rounding) const {
        const PulseResponse& response = link_.response;
        double sum = 0.0;
        double magnitude = 0.0;
        int terms = 0;
        for (std::size_t i = 0; i < pulses.size(); ++i) {
            const int bit = bits[i];
            const double at = d + pulses[i].time + link_.shiftOf[bit];
            for (const double t : templates_) {
                const double s = at - t;
                if (s < response.lowest() || s > response.highest()) continue;
                const double c = link_.signOf[bit] * response.exact(s);
                sum += c;
                magnitude += std::abs(c);
                ++terms;
            }
        }
        rounding = terms * (64.0 * eps * pulseEnergy() + eps * magnitude);
        return sum;
    }

    const std::vector<double>& templates() const { return templates_; }

private:
    const Link& link_;
    const std::vector<double>& templates_;
};

// No bit of the pulses is the tested one (an interferer's).
constexpr long long noTestedBit = std::numeric_limits<long long>::min();

// The data bits of pulses: their distinct bit indices, and every assignment
// of them (the index `tested` held at `testedBit`; noTestedBit for none).
class BitChoices {
public:
    BitChoices(const std::vector<Pulse>& pulses, long long tested, int testedBit)
        : pulses_(pulses), tested_(tested), testedBit_(testedBit) {
        for (const Pulse& pulse : pulses) {
            if (pulse.bit != tested &&
                std::find(free_.begin(), free_.end(), pulse.bit) == free_.end())
                free_.push_back(pulse.bit);
        }
        if (free_.size() > 20) refuse("the exact rate needs the pulse's reach within 20 bits");
    }
    std::size_t count() const { return std::size_t{1} << free_.size(); }
    void assign(std::size_t choice, std::vector<int>& bits) const {
        bits.resize(pulses_.size());
        for (std::size_t i = 0; i < pulses_.size(); ++i) {
            if (pulses_[i].bit == tested_) {
                bits[i] = testedBit_;
                continue;
            }
            const auto at = static_cast<std::size_t>(
                std::find(free_.begin(), free_.end(), pulses_[i].bit) - free_.begin());
            bits[i] = static_cast<int>((choice >> at) & 1U);
        }
    }

private:
    const std::vector<Pulse>& pulses_;
    std::vector<long long> free_;
    long long tested_;
    int testedBit_;
};

// The steepest slope of the pulse's correlation c: sampled every 1e-5 ns
// over its support, plus what the curvature can add between samples (|c''|
// stays below 2 R''(0) = 2 * 7.5 b * scale < 50 per ns^2, so at most 2.5e-4
// an ns), which the margin of 1e-3 covers.
double steepestSlope(const PulseResponse& response) {
    double steepest = 0.0;
    const double step = 1e-5;
    for (double s = response.lowest(); s <= response.highest(); s += step) {
        const double slope = (response.exact(s + 1e-7) - response.exact(s - 1e-7)) / 2e-7;
        steepest = std::max(steepest, std::abs(slope));
    }
    return steepest + 1e-3;
}

// The law of an interferer's output at the templates, scaled by its
// amplitude: over its delays (whole chips, or continuous in cells of at most
// `cell` ns) and its data bits.
std::vector<Atom> interfererLaw(const Link& link, const Meeting& meeting, const UserCode& user,
                                double cell, double slope, double width, std::size_t most,
                                const std::atomic<bool>* stop) {
    std::vector<Atom> atoms;
    std::vector<int> bits;
    const double tf = link.frameTime;
    const double a = user.amplitude;
    const double lowest = link.response.lowest();
    const double highest = link.response.highest();
    if (link.synchronous) {
        const long long delays = user.delayFrames * link.chipsPerFrame;
        const double weight = 1.0 / static_cast<double>(delays);
        for (long long k = 0; k < delays; ++k) {
            const double d = static_cast<double>(k / link.chipsPerFrame) * tf +
                             static_cast<double>(k % link.chipsPerFrame) * link.chipTime;
            const std::vector<Pulse> pulses = meeting.pulsesNear(user, 0, d, d);
            const BitChoices choices(pulses, noTestedBit, 0);
            const double each = weight / static_cast<double>(choices.count());
            for (std::size_t choice = 0; choice < choices.count(); ++choice) {
                choices.assign(choice, bits);
                double rounding = 0.0;
                const double v = a * meeting.output(pulses, bits, d, rounding);
                const double r = a * rounding + eps * std::abs(v);
                atoms.push_back({v - r, v + r, each});
            }
        }
        mergeWithin(atoms, width, most);
        return atoms;
    }
    const double total = static_cast<double>(user.delayFrames) * tf;
    double silent = 0.0;  // the delays where no pulse meets a template
    for (long long j = 0; j < user.delayFrames; ++j) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Stopped();
        const double from = static_cast<double>(j) * tf;
        const std::vector<Pulse> pulses = meeting.pulsesNear(user, 0, from, from + tf);
        const BitChoices choices(pulses, noTestedBit, 0);
        const double share = 1.0 / (total * static_cast<double>(choices.count()));
        for (std::size_t choice = 0; choice < choices.count(); ++choice) {
            choices.assign(choice, bits);
            // Where each pulse meets each template: u in [lowest - o, highest - o].
            std::vector<std::pair<double, double>> stretches;
            for (std::size_t i = 0; i < pulses.size(); ++i) {
                for (const double t : meeting.templates()) {
                    const double o = from + pulses[i].time + link.shiftOf[bits[i]] - t;
                    const double begin = std::max(0.0, lowest - o);
                    const double end = std::min(tf, highest - o);
                    if (begin < end) stretches.emplace_back(begin, end);
                }
            }
            std::sort(stretches.begin(), stretches.end());
            double met = 0.0;
            std::size_t i = 0;
            while (i < stretches.size()) {
                double begin = stretches[i].first;
                double end = stretches[i].second;
                int meeting_pairs = 0;
                std::size_t j2 = i;
                while (j2 < stretches.size() && stretches[j2].first <= end) {
                    end = std::max(end, stretches[j2].second);
                    ++j2;
                    ++meeting_pairs;
                }
                const auto cells = static_cast<long long>(std::ceil((end - begin) / cell));
                const double h = (end - begin) / static_cast<double>(cells);
                for (long long c = 0; c < cells; ++c) {
                    const double mid = begin + (static_cast<double>(c) + 0.5) * h;
                    double rounding = 0.0;
                    const double v = a * meeting.output(pulses, bits, from + mid, rounding);
                    const double r = a * (meeting_pairs * slope * 0.5 * h + rounding) +
                                     eps * std::abs(v) + 4.0 * eps * tf;
                    atoms.push_back({v - r, v + r, h * share});
                }
                met += end - begin;
                i = j2;
            }
            silent += (tf - met) * share;
        }
        if (atoms.size() > 8 * most) mergeWithin(atoms, width, most);
    }
    atoms.push_back({0.0, 0.0, silent});
    mergeWithin(atoms, width, most);
    return atoms;
}

// The own user's output (its tested bit and the neighbouring bits whose
// pulses reach the templates).
std::vector<Atom> ownLaw(const Link& link, const Meeting& meeting, long long phase, int testedBit) {
    std::vector<Atom> atoms;
    std::vector<int> bits;
    const std::vector<Pulse> pulses = meeting.pulsesNear(link.users[0], phase, 0.0, 0.0);
    const BitChoices choices(pulses, 0, testedBit);
    for (std::size_t choice = 0; choice < choices.count(); ++choice) {
        choices.assign(choice, bits);
        double rounding = 0.0;
        const double v = meeting.output(pulses, bits, 0.0, rounding);
        const double r = rounding + eps * std::abs(v);
        atoms.push_back({v - r, v + r, 1.0 / static_cast<double>(choices.count())});
    }
    merge(atoms, 0.0);
    return atoms;
}

double tail(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// The bounds of the error probability of a tested bit whose statistic has
// the law `atoms` (before the noise of deviation sigma, 0 for none).
void errorBounds(const std::vector<Atom>& atoms, int testedBit, double sigma, double& low,
                 double& high) {
    for (const Atom& atom : atoms) {
        if (sigma > 0.0) {
            // A zero sent errs when y + noise < 0, a one when y + noise >= 0.
            if (testedBit == 0) {
                low += atom.p * tail(atom.high / sigma);
                high += atom.p * tail(atom.low / sigma);
            } else {
                low += atom.p * tail(-atom.low / sigma);
                high += atom.p * tail(-atom.high / sigma);
            }
            continue;
        }
        // No noise: a zero sum (within the tie band) decides a zero.
        const bool wrongAtLow = testedBit == 0 ? atom.low < -tieBand : atom.low >= -tieBand;
        const bool wrongAtHigh = testedBit == 0 ? atom.high < -tieBand : atom.high >= -tieBand;
        if (wrongAtLow && wrongAtHigh) low += atom.p;
        if (wrongAtLow || wrongAtHigh) high += atom.p;
    }
}

std::string shown(double x) {
    std::ostringstream text;
    text.precision(3);
    text << x;
    return text.str();
}

}  // namespace

std::vector<std::vector<ExactRate>> exactRates(const std::vector<LinkCode>& codes,
                                               const std::vector<double>& ebn0Db,
                                               const LinkSettings& settings, double tolerance,
                                               int threads, const LinkControl& control) {
    if (threads < 1) refuse("threads must be at least 1");
    if (!(tolerance >= 1e-14) || !std::isfinite(tolerance)) {
        refuse("the tolerance must be a relative error of at least 1e-14, not " + shown(tolerance));
    }
    if (ebn0Db.empty()) refuse("the exact rate needs at least one Eb/N0");
    for (const double point : ebn0Db) {
        model::checkEbn0(point);
    }
    checkLink(codes, settings);
    const std::vector<int> receivers = model::receiversOf(settings);
    std::vector<Link> links;
    for (const int r : receivers) links.push_back(model::linkOf(codes, settings, r));

    // One task per receiver and phase of its code: the phases its bits start
    // at, (i Ns) mod p_0, each as often.
    struct Task {
        std::size_t receiver;
        long long phase;
        double weight;
    };
    std::vector<Task> tasks;
    for (std::size_t r = 0; r < links.size(); ++r) {
        const long long period = links[r].users[0].period;
        const long long phases =
            period / std::gcd(period, static_cast<long long>(settings.pulsesPerBit));
        for (long long i = 0; i < phases; ++i) {
            tasks.push_back({r, (i * settings.pulsesPerBit) % period,
                             1.0 / (2.0 * static_cast<double>(phases))});
        }
    }
    const std::size_t points = ebn0Db.size();
    std::vector<double> low(links.size() * points, 0.0);
    std::vector<double> high(links.size() * points, 0.0);
    std::mutex sums;
    std::atomic<long long> done{0};
    const auto total = static_cast<long long>(tasks.size());
    const double slope = steepestSlope(links[0].response);
    const int workers = threadsOf(tasks.size(), threads);
    // The atoms a law keeps: enough that merging costs far less than the
    // tolerance wherever the values cluster, as the collisions of whole-chip
    // delays do.
    const std::size_t most = 4096;
    forEachOnThreads(tasks.size(), workers, [&](std::size_t t, int worker) {
        if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) {
            throw Stopped();
        }
        const Task& task = tasks[t];
        const Link& link = links[task.receiver];
        const std::size_t interferers = link.users.size() - 1;
        std::vector<double> templates(static_cast<std::size_t>(link.pulsesPerBit));
        const UserCode& own = link.users[0];
        for (int f = 0; f < link.pulsesPerBit; ++f) {
            const int hop = own.hops[static_cast<std::size_t>((task.phase + f) % own.period)];
            templates[static_cast<std::size_t>(f)] = f * link.frameTime + hop * link.chipTime;
        }
        const Meeting meeting(link, templates);
        // The merging width of each point: a share of the tolerance of the
        // noise's deviation, spread over the users (without noise, a width
        // far below any collision's output).
        std::vector<double> sigmas(points), widths(points);
        double finest = std::numeric_limits<double>::max();
        for (std::size_t e = 0; e < points; ++e) {
            const model::Noise noise(link, ebn0Db[e]);
            sigmas[e] = noise.on() ? noise.spread(templates.data(), link.pulsesPerBit) : 0.0;
            widths[e] = (sigmas[e] > 0.0 ? 0.02 * tolerance * sigmas[e] : 1e-3 * tieBand) /
                        static_cast<double>(interferers + 1);
            finest = std::min(finest, widths[e]);
        }
        // Cells of continuous delays: the slope's share of the finest width,
        // but no more than some 20000 cells a frame.
        const double cell = std::max(finest / std::max(slope, 1e-300), link.frameTime / 20000.0);
        std::vector<std::vector<Atom>> laws;
        for (std::size_t k = 1; k < link.users.size(); ++k) {
            if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) {
                throw Stopped();
            }
            laws.push_back(interfererLaw(link, meeting, link.users[k], cell, slope, finest, most,
                                         control.stop));
        }
        std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
        for (int bit = 0; bit < 2; ++bit) {
            const std::vector<Atom> ownAtoms = ownLaw(link, meeting, task.phase, bit);
            for (std::size_t e = 0; e < points; ++e) {
                std::vector<Atom> law = ownAtoms;
                for (const std::vector<Atom>& other : laws) {
                    law = convolved(law, other, widths[e], most);
                }
                errorBounds(law, bit, sigmas[e], taskLow[e], taskHigh[e]);
            }
        }
        {
            const std::lock_guard<std::mutex> lock(sums);
            for (std::size_t e = 0; e < points; ++e) {
                low[task.receiver * points + e] += task.weight * taskLow[e];
                high[task.receiver * points + e] += task.weight * taskHigh[e];
            }
        }
        const long long now = done.fetch_add(1) + 1;
        if (control.progress && worker == 0) control.progress(now, total);
    });
    if (control.progress) control.progress(total, total);

    std::vector<std::vector<ExactRate>> rates(links.size());
    for (std::size_t r = 0; r < links.size(); ++r) {
        for (std::size_t e = 0; e < points; ++e) {
            // The sums of probabilities round by a relative 1e-12 at most.
            const double lo = std::max(0.0, low[r * points + e] * (1.0 - 1e-12));
            const double hi = std::min(1.0, high[r * points + e] * (1.0 + 1e-12));
            ExactRate rate;
            rate.ber = 0.5 * (lo + hi);
            rate.absError = 0.5 * (hi - lo);
            rate.relError = rate.ber > 0.0 ? rate.absError / rate.ber : 0.0;
            if (rate.ber == 0.0 && rate.absError > 0.0) rate.relError = 1.0;
            if (rate.relError > tolerance) {
                refuse("the exact rate of receiver " + std::to_string(receivers[r]) + " at Eb/N0 " +
                       shown(ebn0Db[e]) + " dB is " + shown(rate.ber) +
                       " within a proved relative error of " + shown(rate.relError) +
                       ", not the tolerance " + shown(tolerance) + " asked for");
            }
            rates[r].push_back(rate);
        }
    }
    return rates;
}

}  // namespace hopsim::link
