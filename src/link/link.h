// The multi-user link: the bit error rate of a time-hopping impulse-radio
// link of N users, each on its own code, by an exact Monte Carlo simulation
// and by the Gaussian approximation of the multiple-access interference.
//
// The model (times in ns):
// - Chip time Tc, chips_per_frame Nc (default: the code's slots), frame time
//   Tf = Nc*Tc.  User k sends one pulse per frame: frame j at
//   j*Tf + c_k[j mod p_k]*Tc, where c_k is its code's hop value for that
//   column (a column without a pulse sends nothing).  A bit spans
//   pulses_per_bit Ns consecutive frames.  Binary PPM: a one delays the bit's
//   pulses by delta (ppm_shift); antipodal PAM: a one negates them.
// - The receiver of user 0 (the first code; or of each receiver listed)
//   correlates the received signal
//   with v(t) = w(t) - w(t - delta) (PPM) or w(t) (PAM) at each of its own Ns
//   pulse positions of the bit and decides on the sum's sign.  w is the
//   continuous monocycle, not its samples.
// - Interferers (the other codes) arrive with the receiver's power, or with
//   their own where powers are given (each user's received power in dB, the
//   receiver's own entry its reference: interferer k's pulses have the
//   amplitude 10^((P_k - P_r) / 20) of the receiver's).  Each one's delay is
//   uniform over the period of its whole signal, lcm(p_k, Ns) frames (its
//   code's period p_k where Ns divides it), drawn afresh for every bit of the
//   receiver; its data bits are random, one per Ns of its own frames counted
//   from its delay.  Over lcm(p_k, Ns) frames every alignment of its bits
//   with its code occurs equally often, as in a link that has run for long;
//   a delay over p_k frames alone would fix that alignment where Ns does not
//   divide p_k.
// - White Gaussian noise of two-sided density N0/2; Eb = Ns*Ep, Ep the energy
//   of w.  ebn0_db may hold inf (no noise: the interference alone).
// - Optionally (synchronous) the delays are whole chips, where the codes' hit
//   figures decide the collisions.
// - A zero sum decides a zero, and a sum within tieBand of zero is a zero
//   sum: whole-chip collisions cancel the receiver's own output exactly, and
//   there the tabulated correlation's rounding (below 1e-12 Ep) must not
//   decide the bit.
#ifndef HOPSIM_LINK_H
#define HOPSIM_LINK_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "channel.h"
#include "control.h"
#include "hopcode.h"
#include "pulsecorrelation.h"

namespace hopsim::link {

// The multipath channel every user's signal goes through.  Each user has its
// own realisation: the fixed ones listed (one for all users, or one per user
// in the order of the codes), or, with a model, one drawn afresh for every
// block of bits and every user from a stream of its own (seeded from the
// seed, the block and the user), never from the block's bit generator.  The
// link's pulse is carrier-less and real, so a path of complex gain g shows it
// Re(g): the real taps of a realisation are renormalised to an energy of 1
// (its shadowing and path loss are left to powersDb), so Eb stays the energy
// received per bit.  No fixed realisation and no model: the AWGN link.
struct LinkChannel {
    std::vector<channel::Realisation> fixed;
    bool drawn = false;
    channel::Model model = channel::Model::ieee802153a;
    int cm = 1;
};

// The Rake of the receiver, on the paths of its own user's realisation with
// perfect knowledge of them: every path, the L strongest (largest |gain|, the
// earlier on a tie) or the first L; fewer paths than L are all taken.
// Maximal-ratio combining: each finger weighs its template by its path's
// gain.
enum class RakeKind { all, strongest, first };
struct Rake {
    RakeKind kind = RakeKind::all;
    int fingers = 1;  // L, for strongest and first
};

struct LinkSettings {
    Modulation modulation = Modulation::ppm;
    int pulsesPerBit = 1;
    double chipTime = 1.0;
    // 0: the largest number of slots among the codes.
    int chipsPerFrame = 0;
    double ppmShift = 0.156;
    bool synchronous = false;
    // Each user's received power in dB, one per code; empty: all equal.
    std::vector<double> powersDb;
    // The users whose receivers are measured, each once; empty: user 0.
    std::vector<int> receivers;
    LinkChannel channel;
    Rake rake;
    // The rms (ns) of the Gaussian timing jitter of the receiver's templates:
    // each template of a bit (all its fingers together) is moved by its own
    // deviate, drawn from a stream apart from the bits'; 0 draws none.
    double jitterRms = 0.0;
};

// 1e-6 Ep: far above the rounding of any sum of correlations and the tails
// of pulses a chip apart (below 1e-9 Ep at Tc = 1 ns), far below the
// output of any collision.
inline constexpr double tieBand = 1e-6 * 0.375 * 0.28769999742507935;

struct LinkCount {
    long long errors = 0;
    long long bits = 0;

    // errors / bits, the simulated bit error rate.
    double rate() const;
};

// The 95 % Wilson score interval of a binomial rate errors / bits: unlike the
// normal approximation it stays inside [0, 1] and is not empty when no bit
// was wrong, which is what a low bit error rate needs.
struct RateInterval {
    double low = 0.0;
    double high = 1.0;
};
RateInterval wilsonInterval(long long errors, long long bits);

// A user's code as the link reads it: the hop value of every column (below 0
// for a column without a pulse) and its number of hop slots.
struct LinkCode {
    std::vector<int> hops;
    int slots;
};

LinkCode linkCodeOf(const HopCode& code);

// The bits are simulated in blocks of this many; each block draws from its
// own generator, seeded from the seed and the block's index, so a seed gives
// the same errors on any number of threads.
inline constexpr long long bitsPerBlock = 1024;

// The blocks of a run of `bits` bits (the last one may be short).
inline long long blocksOf(long long bits) {
    return bits / bitsPerBlock + (bits % bitsPerBlock != 0 ? 1 : 0);
}

// The bits of blocks firstBlock ... endBlock - 1 (a range of the blocks) of
// a run of `bits` bits, counted without passing 2^63 - 1.
inline long long bitsOfBlocks(long long bits, long long firstBlock, long long endBlock) {
    return endBlock == blocksOf(bits) ? bits - firstBlock * bitsPerBlock
                                      : (endBlock - firstBlock) * bitsPerBlock;
}

// Refuses (Failure) what no link is: no codes, a receiver's code with a column
// without a pulse (user 0's when no receivers are listed), a pulse outside the
// frame (a hop value of Nc or more, or a PPM shift that takes the last used
// chip's pulse past the frame's end), sizes or times that are not positive, a
// receiver that is no user or is listed twice, powers that are not one finite
// number per code, fixed channel realisations neither one nor one per code (or
// with no path, delays and gains of different lengths, a delay or gain that
// is not finite, a negative delay, no energy in the real gains), a channel
// model out of range, a Rake of fewer than one finger, a jitter rms that is
// negative or not finite.  The simulation and the exact rate check a link by it.
void checkLink(const std::vector<LinkCode>& codes, const LinkSettings& settings);

// The errors of each receiver (user 0 when none are listed) among `bits` bits
// at one Eb/N0 (dB, +inf for no noise), on control.threads threads of the
// library's pool (at most one a block), one receiver after the other, each
// from the same seed.  A tie (a zero sum) decides a zero.  Refuses (Failure)
// bits < 1 and what checkLink refuses.  Progress counts the bits of all
// receivers, from the calling thread only; a raised stop flag is seen before
// each block of bits and ends the run with the Failure of a stop.
std::vector<LinkCount> simulateReceivers(const std::vector<LinkCode>& codes, double ebn0Db,
                                         long long bits, const LinkSettings& settings,
                                         std::uint64_t seed, const Control& control = {});
std::vector<LinkCount> simulateReceivers(const std::vector<const HopCode*>& codes, double ebn0Db,
                                         long long bits, const LinkSettings& settings,
                                         std::uint64_t seed, const Control& control = {});

// The errors of each receiver among the bits of blocks firstBlock ...
// endBlock - 1 of the run of `bits` bits that simulateReceivers makes, and
// those bits: the same bits drawn the same way, so that the runs of blocks
// of one run, computed apart (on other threads, processes or days), add up
// to its errors.  Progress counts the bits of the range, of all receivers.
// Refuses (Failure) a range that is empty or leaves 0 ... blocksOf(bits),
// and what simulateReceivers refuses.
std::vector<LinkCount> simulateReceiverBlocks(const std::vector<LinkCode>& codes, double ebn0Db,
                                              long long bits, long long firstBlock,
                                              long long endBlock, const LinkSettings& settings,
                                              std::uint64_t seed, const Control& control = {});

// The link codes of the program's codes.
std::vector<LinkCode> linkCodesOf(const std::vector<const HopCode*>& codes);

// The errors of the one receiver (user 0 unless one other is listed): as
// simulateReceivers, which it refuses to stand in for with several.
LinkCount simulateLink(const std::vector<LinkCode>& codes, double ebn0Db, long long bits,
                       const LinkSettings& settings, std::uint64_t seed,
                       const Control& control = {});
LinkCount simulateLink(const std::vector<const HopCode*>& codes, double ebn0Db, long long bits,
                       const LinkSettings& settings, std::uint64_t seed,
                       const Control& control = {});

// The Gaussian approximation: SNR(N) = [SNR1^-1 + sigma_a^2 (N - 1) / (Ns m_p^2)]^-1
// with m_p = integral of w v, sigma_a^2 = (1/Tf) integral (integral w(x - s) v(x) dx)^2 ds,
// SNR1 = (Eb/N0)(1 - R(delta)) for PPM and 2 Eb/N0 for PAM; BER = Q(sqrt(SNR)).
double gaussianBer(int users, double ebn0Db, Modulation modulation, int pulsesPerBit,
                   double frameTime, double ppmShift);

// Q(x), the tail of the standard normal distribution.
double gaussianTail(double x);

}  // namespace hopsim::link

#endif
