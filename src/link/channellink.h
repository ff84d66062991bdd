// The link through multipath channels, seen from one receiver: every user's
// pulses through its realisation's taps, the receiver's Rake of fingers on
// its own taps, template jitter.  It stays on pulse offsets: a pulse of user
// k against a finger f of a template at offset x gives g_j(k) w_f c(x + d_j(k)
// - d_f) for each tap j, and only the (tap, finger) pairs whose offset falls
// within the response's reach are summed, found by a binary search among the
// pairs sorted by offset.  Internal to the link module (link.cpp).
#ifndef HOPSIM_CHANNELLINK_H
#define HOPSIM_CHANNELLINK_H

#include <cstdint>
#include <vector>

#include "blockgenerator.h"
#include "linkmodel.h"

namespace hopsim::link::model {

// A realisation as the link reads it: the real parts of its gains, zero taps
// left out, in ascending delay, renormalised to an energy of 1.
struct Taps {
    std::vector<double> delays;
    std::vector<double> gains;
};

// Refuses (Failure) a realisation without a path, delays and gains of
// different lengths, a delay or gain that is not finite, a negative delay, no
// energy in the real gains.
Taps tapsOf(const channel::Realisation& realisation);

// Refuses the channel, Rake and jitter settings checkLink names for a link of
// `users` codes.
void checkChannel(const LinkSettings& settings, std::size_t users);

// What a channel is there for: a channel, or jitter.
bool hasChannel(const LinkSettings& settings);

// (offset, weight) pairs sorted by offset.
struct Pairs {
    std::vector<double> offsets;
    std::vector<double> weights;
    double lowest = 0.0;
    double highest = 0.0;
};

// One block's paths: per user of the link (the receiver's first), the pairs
// of its taps with the receiver's fingers (d_j - d_f, g_j w_f); the pairs of
// the fingers among themselves (d_f - d_f', w_f w_f') that the noise sees,
// and the sum of their template autocorrelations at 0.
struct Paths {
    std::vector<Pairs> users;
    Pairs fingers;
    double ownNoise = 0.0;
};

// The channel of a link seen from one receiver.
struct ChannelLink {
    // Per user of the link: its index among the codes.
    std::vector<int> codeOf;
    bool drawn = false;
    channel::Model model = channel::Model::ieee802153a;
    int cm = 1;
    Rake rake;
    double jitterRms = 0.0;
    // The threads that may draw a block's paths at once.
    long long threads = 1;
    // The paths of fixed realisations; empty users where drawn.
    Paths fixed;
    bool noiseOn = false;
    double halfN0 = 0.0;
    double noiseReach = 0.0;
};

ChannelLink channelLinkOf(const Link& link, const LinkSettings& settings, int receiver,
                          double ebn0Db);

// A thread's scratch: the templates (Ns and two sentinels), the words of the
// data bits, the paths of a drawn block.
struct ChannelScratch {
    std::vector<double> templates;
    std::vector<std::uint64_t> words;
    Paths drawn;
};

// The errors among the bits first ... end - 1, all of one block, drawing the
// bits, delays and noise as the AWGN link does from the block's generator.
long long channelBlockErrors(const Link& link, const ChannelLink& channel, std::uint64_t seed,
                             long long block, long long first, long long end,
                             ChannelScratch& scratch);

}  // namespace hopsim::link::model

#endif
