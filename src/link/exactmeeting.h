// What the templates of the bit under test see of the other users on the
// AWGN link (which pulses meet which templates, for which delays and data
// bits), and the laws of atoms of an interferer's output and of the own one
// built from it: by enumeration for whole-chip delays, by cells of the
// delay for continuous ones.  Internal to the link module (exactber.cpp,
// exactcf.cpp).
#ifndef HOPSIM_EXACTMEETING_H
#define HOPSIM_EXACTMEETING_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "exactlaw.h"
#include "linkmodel.h"

namespace hopsim::link::exact {

using law::Atom;
using law::bellAt;
using law::Derivatives;
using law::eps;
using law::integratePiece;
using law::Law;
using law::legendreNode;
using law::legendreWeight;
using law::Loss;
using law::merge;
using law::mergeWithin;
using law::nodes;
using law::order;
using law::tail;
using model::floorDiv;
using model::Link;
using model::positiveMod;
using model::UserCode;

// A pulse of a user near the bit: its time from the user's frame 0 (m Tf +
// hop Tc) and the index of its data bit (floor(m / Ns)).
struct Pulse {
    double time;
    long long bit;
    long long chips;  // time / Tc, a whole number: m Nc + hop
};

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
            const double time = static_cast<double>(m) * tf + hop * link_.chipTime;
            // Only a pulse that reaches a template for some delay and bit
            // counts (its bit would double the choices for nothing).
            bool reaches = false;
            for (const double t : templates_) {
                const double begin = t + response.lowest() - time - link_.shift;
                const double end = t + response.highest() - time;
                reaches = reaches || (begin <= to && end >= from);
            }
            if (reaches) {
                pulses.push_back(
                    {time, floorDiv(m, link_.pulsesPerBit), m * link_.chipsPerFrame + hop});
            }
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

// The law of an interferer's output at the templates, scaled by its
// amplitude: over its delays (whole chips, or continuous) and its data bits.
// Continuous delays split at every end of a pulse's reach of a template into
// pieces where the same pairs meet (the output analytic there) or none does.
// With `points`, a piece is cut into cells of Gauss-Legendre's nodes, each
// node an atom of its weight; the law records the rule's remainder, per
// order m of the error probability's derivative, as the Bell polynomials of
// the output's derivative bounds times the remainder's constant; merges are
// means.  Without, a piece is cut into cells of at most `cell` ns, each an
// interval that holds every value of the cell: the midpoint's widened by
// half the cell times the bound of the output's slope on the piece; merges
// are unions.
Law interfererLaw(const Link& link, const Meeting& meeting, const UserCode& user, double cell,
                  double density, double quietest, const Derivatives& bounds, bool points,
                  double width, std::size_t most, const std::atomic<bool>* stop);

// The own user's output (its tested bit and the neighbouring bits whose
// pulses reach the templates).
std::vector<Atom> ownLaw(const Link& link, const Meeting& meeting, long long phase, int testedBit);

}  // namespace hopsim::link::exact

#endif
