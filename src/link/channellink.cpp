/*
 * Counts the bit errors of a pulse link whose users reach the receiver over several paths, with a
 * Rake combining them and optional timing jitter. Settings are first checked by checkChannel, then
 * channelLinkOf turns them into a ChannelLink, and channelBlockErrors runs one block of bits on
 * it. Each channel becomes normalised taps, and pathsOf folds them with the receiver's fingers
 * into sorted (offset, weight) pairs, so that signal and noise are both sums over pairs within
 * reach. Fixed channels are folded once; drawn ones are folded again for each block into the
 * caller's scratch. User 0 of the link is the one received, and its channel sets the fingers.
 */
#include "channellink.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "failure.h"
#include "sizes.h"

namespace hopsim::link::model {

namespace {

// The streams of the drawn channels and of the jitter, apart from the bits'.
constexpr std::uint64_t channelStreams = 0x6368616E6E656C73ULL;
constexpr std::uint64_t jitterStreams = 0x6A69747465722121ULL;

// The seed depends on the run's seed, the block and the code number alone, so a block draws the
// same channels whichever thread runs it. The caller passes the number from codeOf, not the
// position in the link, so a code's channel does not change with the choice of receiver.
std::uint64_t channelSeed(std::uint64_t seed, long long block, int user) {
    return BlockGenerator::mixed(BlockGenerator::mixed(seed ^ channelStreams) +
                                 static_cast<std::uint64_t>(block) * BlockGenerator::golden +
                                 static_cast<std::uint64_t>(user));
}

// Needs at least one pair, since the extremes are read from the front and back. Sorting an index
// keeps each weight with its offset, and the stable sort leaves equal offsets in the order they
// were made, which fixes the order of the later floating-point sums.
Pairs sortedPairs(std::vector<double> offsets, std::vector<double> weights) {
    std::vector<std::size_t> order(offsets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    Pairs pairs;
    for (const std::size_t i : order) {
        pairs.offsets.push_back(offsets[i]);
        pairs.weights.push_back(weights[i]);
    }
    pairs.lowest = pairs.offsets.front();
    pairs.highest = pairs.offsets.back();
    return pairs;
}

// The receiver's fingers among its taps, in ascending delay.
Taps fingersOf(const Taps& own, const Rake& rake) {
    std::vector<std::size_t> chosen(own.delays.size());
    std::iota(chosen.begin(), chosen.end(), std::size_t{0});
    if (rake.kind != RakeKind::all) {
        // A Rake asking for more fingers than there are taps gets every tap. The cast relies on
        // checkChannel having refused counts below 1. A kind that is neither all nor strongest
        // skips the sort by gain, and so keeps the earliest taps.
        const auto count = std::min(chosen.size(), static_cast<std::size_t>(rake.fingers));
        if (rake.kind == RakeKind::strongest) {
            // The earlier path first among equally strong ones.
            std::stable_sort(chosen.begin(), chosen.end(), [&](std::size_t a, std::size_t b) {
                return std::fabs(own.gains[a]) > std::fabs(own.gains[b]);
            });
        }
        chosen.resize(count);
        // Sorting by strength broke the delay order; sorting the indices restores it, as the taps
        // are already in ascending delay.
        std::sort(chosen.begin(), chosen.end());
    }
    Taps fingers;
    for (const std::size_t i : chosen) {
        fingers.delays.push_back(own.delays[i]);
        fingers.gains.push_back(own.gains[i]);  // maximal-ratio weights: w_f = g_f
    }
    return fingers;
}

// `copies`: the threads that each hold a block's paths at once.
Paths pathsOf(const std::vector<Taps>& taps, const Rake& rake, const PulseResponse& response,
              long long copies) {
    // Every user's signal passes through the fingers matched to the channel of user 0, not to its
    // own.
    const Taps fingers = fingersOf(taps[0], rake);
    // An all-finger Rake on a dense channel makes (taps x fingers) pairs per
    // user: counted before they are made (offset, weight, their order and
    // the sorted copy).
    const std::uint64_t perFinger = countOf(static_cast<long long>(fingers.delays.size()));
    // Starts with the finger-by-finger pairs of the noise, then adds taps times fingers for each
    // user. With 100 fingers and two users of 100 taps this is 10000 + 2 x 10000 = 30000 pairs, at
    // 5 doubles (40 bytes) each 1.2 million bytes per copy.
    std::uint64_t pairs = sizeProduct(perFinger, perFinger);
    for (const Taps& user : taps) {
        pairs = sizeSum(
            pairs, sizeProduct(countOf(static_cast<long long>(user.delays.size())), perFinger));
    }
    MemoryNeeds("the pairs of taps and Rake fingers of a link's channels on " +
                std::to_string(copies) + (copies == 1 ? " thread" : " threads"))
        .bytes(sizeProduct(sizeProduct(pairs, 5 * sizeof(double)), countOf(copies)),
               "the (tap, finger) pairs")
        .require();
    Paths paths;
    for (const Taps& user : taps) {
        std::vector<double> offsets, weights;
        for (std::size_t j = 0; j < user.delays.size(); ++j) {
            for (std::size_t f = 0; f < fingers.delays.size(); ++f) {
                // A path delays the pulse and a finger delays the template, so what counts is the
                // difference of the two delays. It is negative where the finger lies later than
                // the path.
                offsets.push_back(user.delays[j] - fingers.delays[f]);
                weights.push_back(user.gains[j] * fingers.gains[f]);
            }
        }
        paths.users.push_back(sortedPairs(std::move(offsets), std::move(weights)));
    }
    // The same noise enters every finger, so the fingers' outputs are correlated. These pairs hold
    // both orders of f and g as well as f == g, which makes the offsets symmetric about 0.
    std::vector<double> offsets, weights;
    for (std::size_t f = 0; f < fingers.delays.size(); ++f) {
        for (std::size_t g = 0; g < fingers.delays.size(); ++g) {
            offsets.push_back(fingers.delays[f] - fingers.delays[g]);
            weights.push_back(fingers.gains[f] * fingers.gains[g]);
        }
    }
    paths.fingers = sortedPairs(std::move(offsets), std::move(weights));
    // The noise variance of one template through all fingers, before the factor N0/2. A single tap
    // of gain 1 has the one pair (0, 1) and leaves the template's autocorrelation at 0.
    double own = 0.0;
    for (std::size_t i = 0; i < paths.fingers.offsets.size(); ++i) {
        own +=
            paths.fingers.weights[i] * response.templateAutocorrelation(paths.fingers.offsets[i]);
    }
    paths.ownNoise = own;
    return paths;
}

// The sum of w c(x + offset) over the pairs within the response's reach.
double pairedResponse(const PulseResponse& response, const Pairs& pairs, double x) {
    const double* begin = pairs.offsets.data();
    const double* end = begin + pairs.offsets.size();
    // The offsets are sorted, so the contributing pairs form one run. Both ends are exclusive:
    // upper_bound skips an offset that lands exactly on lowest(), and the loop stops at one that
    // lands on highest().
    const double high = response.highest() - x;
    double output = 0.0;
    for (const double* at = std::upper_bound(begin, end, response.lowest() - x);
         at != end && *at < high; ++at) {
        output += pairs.weights[static_cast<std::size_t>(at - begin)] * response(x + *at);
    }
    return output;
}

// userOutput of the AWGN link with every pulse through the user's pairs: the
// frames walked reach as far as the pairs' offsets widen the response, and
// the data bits are drawn as there.
double channelOutput(const Link& link, const UserCode& user, const Pairs& pairs, Delay delay,
                     long long phase, bool own, int testedBit, const std::vector<double>& templates,
                     BlockGenerator& generator, std::vector<std::uint64_t>& words) {
    const double tf = link.frameTime;
    const int ns = link.pulsesPerBit;
    const PulseResponse& response = link.response;
    // A pulse at p reaches a template at t where p - t + offset lies within
    // (lowest, highest) for some offset.
    const double early = response.lowest() - pairs.highest;
    const double late = response.highest() - pairs.lowest;
    const long long first =
        ceilToFrame((templates[0] + early - delay.offset - user.reach) * link.framesPerNs);
    const long long last = floorToFrame(
        (templates[static_cast<std::size_t>(ns) - 1] + late - delay.offset) * link.framesPerNs);
    if (last < first) return 0.0;
    // The walk counts frames on the receiver's clock; taking off the user's whole-frame delay
    // gives the frame of its own sequence. That number can be negative, hence positiveMod for the
    // column.
    const long long firstFrame = first - delay.frames;
    const FrameBits bitOf(firstFrame, first, last, ns, own, testedBit, generator, words);
    long long inBit = bitOf.inBit;
    long long column = positiveMod(phase + firstFrame, user.period);
    long long q = 0;
    int bit = bitOf(q);
    std::size_t reached = 0;
    double sum = 0.0;
    for (long long n = first; n <= last; ++n) {
        const double pulse = delay.offset + static_cast<double>(n) * tf +
                             user.pulseTimes[static_cast<std::size_t>(column)] + link.shiftOf[bit];
        // A NaN pulse (a column without one) passes no comparison: it
        // reaches no template.
        while (templates[reached] + late <= pulse) ++reached;
        double output = 0.0;
        // Several templates can collect the same pulse when the paths spread wider than a frame.
        // No index is tested here or in the loop that advances reached, so both need an entry
        // after the ns sorted templates that no pulse passes.
        for (std::size_t f = reached; templates[f] + early < pulse; ++f) {
            output += pairedResponse(response, pairs, pulse - templates[f]);
        }
        sum += link.signOf[bit] * output;
        if (++column == user.period) column = 0;
        // The walk may begin inside a bit, so inBit starts where bitOf says and the next bit is
        // taken after the rest of its ns pulses.
        if (++inBit == ns) {
            inBit = 0;
            bit = bitOf(++q);
        }
    }
    return sum;
}

// The noise's deviation at the sum of a bit's templates (sorted) through the
// fingers: N0/2 times the sum over every pair of templates and every pair of
// fingers of w_f w_f' R_v(t_a - t_b + d_f - d_f').
double channelSpread(const ChannelLink& channel, const Paths& paths, const PulseResponse& response,
                     const std::vector<double>& templates, int count) {
    // Each template paired with itself gives ownNoise; the loops below visit each unordered pair
    // of different templates once and count it twice.
    double variance = count * paths.ownNoise;
    const Pairs& fingers = paths.fingers;
    const double* begin = fingers.offsets.data();
    const double* end = begin + fingers.offsets.size();
    const double reach = channel.noiseReach;
    for (int f = 0; f < count; ++f) {
        for (int g = f + 1; g < count; ++g) {
            const double x =
                templates[static_cast<std::size_t>(g)] - templates[static_cast<std::size_t>(f)];
            // The templates ascend, so x only grows with g. The lowest finger offset is minus the
            // highest, so from here on no x + offset comes below reach and the remaining templates
            // can be skipped.
            if (!(x < reach + fingers.highest)) break;
            double covariance = 0.0;
            for (const double* at = std::upper_bound(begin, end, -reach - x);
                 at != end && *at < reach - x; ++at) {
                covariance += fingers.weights[static_cast<std::size_t>(at - begin)] *
                              response.templateAutocorrelation(x + *at);
            }
            variance += 2.0 * covariance;
        }
    }
    return std::sqrt(channel.halfN0 * variance);
}

}  // namespace

// Turns a realisation into taps in ascending delay with unit total energy, or refuses it. Only the
// real parts of the gains are used: real gains 3 and 4 have energy 25 and become 0.6 and 0.8.
Taps tapsOf(const channel::Realisation& realisation) {
    if (realisation.delays.empty()) refuse("a channel realisation needs at least one path");
    if (realisation.delays.size() != realisation.gains.size()) {
        refuse("a channel realisation needs one gain per delay: " +
               std::to_string(realisation.delays.size()) + " delays, " +
               std::to_string(realisation.gains.size()) + " gains");
    }
    std::vector<std::size_t> order;
    double energy = 0.0;
    for (std::size_t i = 0; i < realisation.delays.size(); ++i) {
        const double delay = realisation.delays[i];
        const std::complex<double> gain = realisation.gains[i];
        if (!std::isfinite(delay) || !std::isfinite(gain.real()) || !std::isfinite(gain.imag())) {
            refuse("a channel realisation's delays and gains must be finite");
        }
        if (delay < 0.0) refuse("a channel realisation's delays must not be negative");
        if (gain.real() != 0.0) {
            // A path without a real part carries nothing and would only add empty pairs, but its
            // delay and gain have been checked all the same.
            order.push_back(i);
            energy += gain.real() * gain.real();
        }
    }
    if (!(energy > 0.0))
        refuse("a channel realisation needs energy in the real parts of its gains");
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return realisation.delays[a] < realisation.delays[b];
    });
    // An energy of 1 already (a single tap of gain 1) is kept bit for bit.
    const double scale = energy == 1.0 ? 1.0 : 1.0 / std::sqrt(energy);
    Taps taps;
    for (const std::size_t i : order) {
        taps.delays.push_back(realisation.delays[i]);
        taps.gains.push_back(realisation.gains[i].real() * scale);
    }
    return taps;
}

// A Rake setting alone does not count as a channel. A negative or NaN jitter does, as it differs
// from 0.
bool hasChannel(const LinkSettings& settings) {
    return settings.channel.drawn || !settings.channel.fixed.empty() || settings.jitterRms != 0.0;
}

void checkChannel(const LinkSettings& settings, std::size_t users) {
    const LinkChannel& channel = settings.channel;
    if (channel.drawn && !channel.fixed.empty()) {
        refuse("a link's channel is fixed realisations or a model drawn per block, not both");
    }
    if (!channel.fixed.empty() && channel.fixed.size() != 1 && channel.fixed.size() != users) {
        refuse("a link takes one channel realisation for all users or one per user: " +
               std::to_string(users) + " users, " + std::to_string(channel.fixed.size()) +
               " realisations");
    }
    // Called for its refusals only; the taps are made again in channelLinkOf.
    for (const channel::Realisation& realisation : channel.fixed) tapsOf(realisation);
    if (channel.drawn) {
        const int models = channel::channelModels(channel.model);
        if (channel.cm < 1 || channel.cm > models) {
            refuse(std::string("the ") + channel::nameOf(channel.model) +
                   " channel models are 1 ... " + std::to_string(models) + ", not " +
                   std::to_string(channel.cm));
        }
    }
    if (settings.rake.kind != RakeKind::all && settings.rake.fingers < 1) {
        refuse("a Rake takes at least one finger, not " + std::to_string(settings.rake.fingers));
    }
    // Written as a negated comparison so that NaN is refused too.
    if (!(settings.jitterRms >= 0.0) || !std::isfinite(settings.jitterRms)) {
        refuse("jitter_rms must be a finite number of ns, at least 0");
    }
}

// Expects settings that passed checkChannel and a link whose users stand in the order built here:
// the receiver first, the others in ascending code number. With 4 users and receiver 2, codeOf is
// 2, 0, 1, 3.
ChannelLink channelLinkOf(const Link& link, const LinkSettings& settings, int receiver,
                          double ebn0Db) {
    ChannelLink channel;
    const auto users = link.users.size();
    channel.codeOf.push_back(receiver);
    for (int k = 0; static_cast<std::size_t>(k) < users; ++k) {
        if (k != receiver) channel.codeOf.push_back(k);
    }
    channel.drawn = settings.channel.drawn;
    channel.model = settings.channel.model;
    channel.cm = settings.channel.cm;
    channel.rake = settings.rake;
    channel.jitterRms = settings.jitterRms;
    if (!settings.channel.fixed.empty()) {
        std::vector<Taps> taps;
        // Fixed realisations are given by code number, so codeOf maps each position in the link
        // back to its own.
        for (const int k : channel.codeOf) {
            const auto& fixed = settings.channel.fixed;
            taps.push_back(
                tapsOf(fixed.size() == 1 ? fixed[0] : fixed[static_cast<std::size_t>(k)]));
        }
        channel.fixed = pathsOf(taps, channel.rake, link.response, 1);
    } else if (!channel.drawn) {
        // Jitter alone: every user through one tap of gain 1.
        std::vector<Taps> taps(users, Taps{{0.0}, {1.0}});
        channel.fixed = pathsOf(taps, channel.rake, link.response, 1);
    }
    // As the AWGN link's noise.
    channel.noiseOn = ebn0Db != std::numeric_limits<double>::infinity();
    // The bit energy is that of its ns pulses, divided by the linear Eb/N0 to give N0. At 10 dB,
    // N0 is a tenth of the bit energy and halfN0 a twentieth.
    channel.halfN0 = channel.noiseOn
                         ? 0.5 * link.pulsesPerBit * pulseEnergy() / std::pow(10.0, ebn0Db / 10.0)
                         : 0.0;
    // channelSpread drops every lag at or beyond this reach, so it must not be shorter than the
    // template's autocorrelation, or the noise would come out wrong.
    channel.noiseReach = 2.0 * correlationReach() + link.shift;
    return channel;
}

// Returns the wrong decisions among bits first to end - 1. The generators start from the block
// number and not from first, so splitting one block over two calls would repeat its draws. The
// order of the draws is part of the result for a given seed: bit, user 0's output, then each
// interferer's delay and output, then the noise.
long long channelBlockErrors(const Link& link, const ChannelLink& channel, std::uint64_t seed,
                             long long block, long long first, long long end,
                             ChannelScratch& scratch) {
    BlockGenerator generator(seed, static_cast<std::uint64_t>(block));
    const Paths* paths = &channel.fixed;
    if (channel.drawn) {
        std::vector<Taps> taps;
        for (const int k : channel.codeOf) {
            taps.push_back(tapsOf(
                channel::realisations(channel.model, channel.cm, 1, channelSeed(seed, block, k))
                    .front()));
        }
        // Each thread holds its own drawn paths, so the memory check counts channel.threads
        // copies; fixed paths are built once and counted once.
        scratch.drawn = pathsOf(taps, channel.rake, link.response, channel.threads);
        paths = &scratch.drawn;
    }
    const bool jittered = channel.jitterRms > 0.0;
    // A generator of its own, so the jitter takes no numbers from the one that draws bits, delays
    // and noise.
    BlockGenerator jitter(BlockGenerator::mixed(seed ^ jitterStreams),
                          static_cast<std::uint64_t>(block));
    std::vector<double>& templates = scratch.templates;
    const auto ns = static_cast<std::size_t>(link.pulsesPerBit);
    const UserCode& own = link.users[0];
    const long long ownPeriod = own.period;
    const long long stride = link.pulsesPerBit % ownPeriod;
    long long errors = 0;
    for (long long i = first; i < end; ++i) {
        // The column of the code at which bit i starts, i x ns modulo the period, reduced first to
        // keep the product small. With period 7, ns 10 and i = 5 the stride is 3, and 5 x 3 mod 7
        // = 1, as is 50 mod 7.
        const long long phase = (i % ownPeriod) * stride % ownPeriod;
        placeTemplates(link, phase, templates);
        if (jittered) {
            for (std::size_t f = 0; f < ns; ++f)
                templates[f] += channel.jitterRms * jitter.normal();
            // The walk takes the templates in time order; the sum is the same.
            std::sort(templates.begin(), templates.begin() + static_cast<std::ptrdiff_t>(ns));
        }
        const int bit = static_cast<int>(generator.next() >> 63);
        double sum = channelOutput(link, own, paths->users[0], Delay{0, 0.0}, phase, true, bit,
                                   templates, generator, scratch.words);
        for (std::size_t k = 1; k < link.users.size(); ++k) {
            const UserCode& user = link.users[k];
            // Each interferer gets a fresh delay for every bit: whole frames, then a position
            // within the frame, on a chip boundary in a synchronous link and anywhere otherwise.
            // The whole frames also shift its code, so it is walked with phase 0.
            Delay delay{generator.below(user.delayFrames), 0.0};
            delay.offset =
                link.synchronous
                    ? static_cast<double>(generator.below(link.chipsPerFrame)) * link.chipTime
                    : generator.uniform() * link.frameTime;
            sum += user.amplitude * channelOutput(link, user, paths->users[k], delay, 0, false, 0,
                                                  templates, generator, scratch.words);
        }
        if (channel.noiseOn) {
            // The templates move with the hop phase and the jitter, so the deviation is worked out
            // for each bit. One normal draw then stands for the noise of all templates and fingers
            // together.
            sum += channelSpread(channel, *paths, link.response, templates, link.pulsesPerBit) *
                   generator.normal();
        }
        // A sum within tieBand below zero still decides for 0, so rounding cannot flip a tie.
        const int decided = sum >= -tieBand ? 0 : 1;
        errors += decided != bit;
    }
    return errors;
}

}  // namespace hopsim::link::model
