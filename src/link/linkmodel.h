// The link as the simulation and the exact rate both read it: the codes and
// settings checked once and laid out for one receiver.  Internal to the link
// module (link.cpp, exactber.cpp).
#ifndef HOPSIM_LINKMODEL_H
#define HOPSIM_LINKMODEL_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "blockgenerator.h"
#include "link.h"
#include "pulsecorrelation.h"

namespace hopsim::link::model {

// A user's code as the link walks it: the hop of every column (below 0 for
// none) and how far past its frame's start the user's latest pulse can lie.
struct UserCode {
    std::vector<int> hops;
    long long period;
    double reach;
    // Where each column's pulse lies in its frame (hop x Tc), NaN for a
    // column without one: a NaN pulse reaches no template and its response
    // reads 0, so the walk needs no test for it.
    std::vector<double> pulseTimes;
    // The frames its delay is drawn over: lcm(period, Ns), the period of its
    // whole signal (code and bit boundaries together).
    long long delayFrames;
    // Its pulses' amplitude at the receiver, relative to the receiver's own.
    double amplitude;
};

// The link seen from one receiver: users[0] is the receiver's own user, the
// others follow in the order of the codes.
struct Link {
    std::vector<UserCode> users;
    PulseResponse response;
    double chipTime;
    double frameTime;
    double framesPerNs;  // 1 / frameTime
    int chipsPerFrame;
    int pulsesPerBit;
    double shift;  // the PPM shift; 0 for PAM
    bool pam;
    // What a data bit adds to its pulse's time (the PPM shift for a PPM one)
    // and multiplies its output by (-1 for a PAM one).
    double shiftOf[2];
    double signOf[2];
    bool synchronous;
};

inline long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// ceil and floor of a time in frames, inline: a frame index is far inside
// the long long range.
inline long long ceilToFrame(double x) {
    const auto i = static_cast<long long>(x);
    return i + (static_cast<double>(i) < x);
}

inline long long floorToFrame(double x) {
    const auto i = static_cast<long long>(x);
    return i - (static_cast<double>(i) > x);
}

inline long long positiveMod(long long a, long long b) {
    const long long r = a % b;
    return r < 0 ? r + b : r;
}

// The data bits of the frames first ... last of a user's walk over a bit,
// the bit of frame firstFrame (of its own count) being bit 0: one word of the
// generator holds them almost always, a vector when the frames are far
// shorter than the pulse's reach.  The receiver's own bit under test (own)
// takes its place among them.
class FrameBits {
public:
    FrameBits(long long firstFrame, long long first, long long last, int ns, bool own,
              int testedBit, BlockGenerator& generator, std::vector<std::uint64_t>& words)
        : inBit(positiveMod(firstFrame, ns)), tested_(own ? -floorDiv(firstFrame, ns) : -1),
          testedBit_(testedBit) {
        const long long spanned = (inBit + last - first) / ns + 1;
        if (spanned <= 64) {
            word_ = generator.next();
        } else {
            words.resize(static_cast<std::size_t>((spanned + 63) / 64));
            for (std::uint64_t& each : words) each = generator.next();
            words_ = words.data();
        }
    }

    // The place of frame firstFrame in its data bit.
    const long long inBit;

    // Data bit q, from the first frame's.
    int operator()(long long q) const {
        if (q == tested_) return testedBit_;
        return static_cast<int>((words_[q >> 6] >> (q & 63)) & 1);
    }

private:
    long long tested_;
    int testedBit_;
    std::uint64_t word_ = 0;
    const std::uint64_t* words_ = &word_;
};

// The receiver's template positions for a bit whose first frame is column
// `phase` of the first code, from the bit's start.
inline void placeTemplates(const Link& link, long long phase, std::vector<double>& templates) {
    const UserCode& own = link.users[0];
    for (int f = 0; f < link.pulsesPerBit; ++f) {
        const int hop = own.hops[static_cast<std::size_t>((phase + f) % own.period)];
        templates[static_cast<std::size_t>(f)] = f * link.frameTime + hop * link.chipTime;
    }
}

// Where a user's frame 0 starts, from the start of the receiver's bit:
// `frames` whole frames and `offset` ns (0 <= offset < Tf) later.
struct Delay {
    long long frames;
    double offset;
};

// The receivers the settings name (user 0 when none).
std::vector<int> receiversOf(const LinkSettings& settings);

// The link of checked codes and settings seen from `receiver`.
Link linkOf(const std::vector<LinkCode>& codes, const LinkSettings& settings, int receiver);

void checkEbn0(double ebn0Db);

// The noise at the sum of a bit's templates: its variance is N0/2 times the
// template's autocorrelation summed over every pair of the bit's templates.
// Templates further apart than the autocorrelation's reach add nothing, so
// beside the Ns equal terms of each template with itself only the close
// neighbours count (none when the chips are wider than the pulse).
class Noise {
public:
    Noise(const Link& link, double ebn0Db)
        : on_(ebn0Db != std::numeric_limits<double>::infinity()),
          halfN0_(on_ ? 0.5 * link.pulsesPerBit * pulseEnergy() / std::pow(10.0, ebn0Db / 10.0)
                      : 0.0),
          own_(link.pulsesPerBit * link.response.templateAutocorrelation(0.0)),
          reach_(2.0 * correlationReach() + link.shift), response_(link.response) {}

    bool on() const { return on_; }

    double spread(const double* templates, int count) const {
        double variance = own_;
        for (int f = 0; f < count; ++f) {
            for (int g = f + 1; g < count && templates[g] - templates[f] < reach_; ++g) {
                variance += 2.0 * response_.templateAutocorrelation(templates[g] - templates[f]);
            }
        }
        return std::sqrt(halfN0_ * variance);
    }

private:
    bool on_;
    double halfN0_;
    double own_;
    double reach_;
    const PulseResponse& response_;
};

}  // namespace hopsim::link::model

#endif
