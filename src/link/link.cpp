#include "link.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>

#include "blockgenerator.h"
#include "channellink.h"
#include "failure.h"
#include "linkmodel.h"
#include "parallel.h"
#include "sizes.h"

namespace hopsim::link {

namespace {

using model::Link;
using model::Noise;
using model::UserCode;

using model::ceilToFrame;
using model::floorDiv;
using model::floorToFrame;
using model::FrameBits;
using model::positiveMod;

using model::Delay;
using model::placeTemplates;

// The sum over the bit's templates (Ns of them, then two sentinels at the
// largest double) of the correlator outputs of one user's
// pulses: the user's frame m starts at delay + m Tf and shows column
// (phase + m) mod p; its data bit floor(m / Ns) is random, except bit 0 of
// the receiver's own user, which is the bit under test.
double userOutput(const Link& link, const UserCode& user, Delay delay, long long phase, bool own,
                  int testedBit, const std::vector<double>& templates, BlockGenerator& generator,
                  std::vector<std::uint64_t>& words) {
    const double tf = link.frameTime;
    const int ns = link.pulsesPerBit;
    const PulseResponse& response = link.response;
    // The frames n of the receiver's grid (frame m = n - delay.frames of the
    // user) whose pulses can reach a template: the first whose latest pulse
    // comes after the first template's reach begins, the last whose start
    // comes before the last template's reach ends.  (A multiplication by 1/Tf
    // may round a bound by a frame whose pulse lies at the reach, where the
    // response is below 1e-18 Ep.)
    const long long first = ceilToFrame(
        (templates[0] + response.lowest() - delay.offset - user.reach) * link.framesPerNs);
    const long long last = floorToFrame(
        (templates[static_cast<std::size_t>(ns) - 1] + response.highest() - delay.offset) *
        link.framesPerNs);
    if (last < first) return 0.0;
    const long long firstFrame = first - delay.frames;
    // The data bits from the one of the first frame on, 64 to a word.
    const FrameBits bitOf(firstFrame, first, last, ns, own, testedBit, generator, words);
    long long inBit = bitOf.inBit;
    // Walk those frames once, in order, with the column and the place in
    // the data bit counted along; pulses and templates both come in time
    // order.
    long long column = positiveMod(phase + firstFrame, user.period);
    long long q = 0;
    int bit = bitOf(q);
    std::size_t reached = 0;
    double sum = 0.0;
    for (long long n = first; n <= last; ++n) {
        // A one delays the pulse by the PPM shift (0 for PAM) and, for PAM,
        // negates it: both taken from the bit without a branch.
        const double pulse = delay.offset + static_cast<double>(n) * tf +
                             user.pulseTimes[static_cast<std::size_t>(column)] + link.shiftOf[bit];
        // Templates too early for this pulse are too early for every later
        // one: `reached` moves on past them, mostly by one step or none,
        // taken without a branch (the sentinels after the last template stop
        // it).  The pulse then reaches the template there, if any (else the
        // response is 0), and rarely the next ones.
        const double highest = response.highest();
        reached += templates[reached] + highest <= pulse;
        reached += templates[reached] + highest <= pulse;
        while (templates[reached] + highest <= pulse) ++reached;
        double output = response(pulse - templates[reached]);
        for (std::size_t f = reached + 1; templates[f] + response.lowest() < pulse; ++f) {
            output += response(pulse - templates[f]);
        }
        sum += link.signOf[bit] * output;
        if (++column == user.period) column = 0;
        if (++inBit == ns) {
            inBit = 0;
            bit = bitOf(++q);
        }
    }
    return sum;
}

// What the walk of the pulses within reach of the templates keeps of one
// user, so that a bit costs no division: the code's pulse times repeated past
// its period (a column counted on from the first frame's needs no wrap), and,
// where the delays' frames are few, the column and the place in its data bit
// of every first frame a bit can show.
struct UserReach {
    std::vector<double> pulseTimes;
    // Indexed by the first frame (of the user's own count) plus `base`:
    // columnOf also plus the bit's phase.  Empty where a table would be large.
    std::vector<int> columnOf;
    std::vector<int> inBitOf;
    std::vector<int> bitOf;
    long long base = 0;
    // The frames, from the first that can reach a template, of which a
    // pulse can reach that template.
    int frames = 0;
};

struct Reach {
    std::vector<UserReach> users;
    // x / Ns for the places x of a frame counted from the first frame's bit.
    std::vector<int> quotient;
};

// Beyond this many frames a user's tables, and beyond this many entries all
// users' tables, would cost more memory than their divisions cost time.
constexpr long long tabledFrames = 1 << 14;
constexpr long long tabledEntries = 1 << 20;
// Beyond this many pulses a bit could gather, the walk over every frame,
// which keeps none, is taken.
constexpr long long gatheredPulses = 1 << 18;

// The walk of the pulses within reach, or none when the link's frames are so
// short against the pulse's reach that a template sees more than four of
// them (the walk over every frame then does less).
std::optional<Reach> reachOf(const Link& link) {
    const int ns = link.pulsesPerBit;
    const PulseResponse& response = link.response;
    const double span = response.highest() - response.lowest();
    int widest = 0;
    int latestOwn = 0;
    for (const int hop : link.users[0].hops) latestOwn = std::max(latestOwn, hop);
    // A template at t sees the frames from ceil((t + lowest - reach) / Tf) to
    // floor((t + highest) / Tf), offsets aside: at most this many.
    auto framesOf = [&](const UserCode& user) {
        return static_cast<int>(std::floor((span + user.reach) * link.framesPerNs)) + 1;
    };
    for (const UserCode& user : link.users) {
        widest = std::max(widest, framesOf(user));
        if (widest > 4) return std::nullopt;
    }
    // The data bits of a bit's frames in one word, as the walk over every
    // frame draws them; and no more pulses gathered than the bound.  Decided
    // before any table is made, so that a bit of very many pulses takes the
    // other walk without allocating these.
    const long long places = 2 * ns + widest + 3;
    if ((places - 1) / ns >= 64) return std::nullopt;
    if (static_cast<long long>(link.users.size()) * ns * widest > gatheredPulses) {
        return std::nullopt;
    }
    long long tabled = 0;
    Reach reach;
    for (const UserCode& user : link.users) {
        UserReach walk;
        walk.frames = framesOf(user);
        // A frame of the walk lies at most Ns + frames after the first.
        const long long after = ns + walk.frames + 2;
        for (long long c = 0; c < user.period + after; ++c) {
            walk.pulseTimes.push_back(user.pulseTimes[static_cast<std::size_t>(c % user.period)]);
        }
        // The first frame of a bit, from the receiver's grid: between these
        // (the bounds of its expression over templates from 0 to the latest
        // hop and offsets in [0, Tf), rounded the same way, and a frame more).
        const long long lowestFirst =
            ceilToFrame((0.0 + response.lowest() - link.frameTime - user.reach) *
                        link.framesPerNs) -
            1;
        const long long highestFirst =
            ceilToFrame((latestOwn * link.chipTime + response.lowest()) * link.framesPerNs) + 1;
        const long long frames = highestFirst - lowestFirst + user.delayFrames;
        if (frames <= tabledFrames && tabled + 3 * frames + user.period <= tabledEntries) {
            tabled += 3 * frames + user.period;
            // The user's first frame is first - D with D in [0, delayFrames).
            walk.base = user.delayFrames - 1 - lowestFirst;
            for (long long e = 0; e < frames + user.period; ++e) {
                const long long frame = e - walk.base;
                walk.columnOf.push_back(static_cast<int>(positiveMod(frame, user.period)));
                if (e < frames) {
                    walk.inBitOf.push_back(static_cast<int>(positiveMod(frame, ns)));
                    walk.bitOf.push_back(static_cast<int>(floorDiv(frame, ns)));
                }
            }
        }
        reach.users.push_back(std::move(walk));
    }
    for (long long x = 0; x < places; ++x) reach.quotient.push_back(static_cast<int>(x / ns));
    return reach;
}

// The pulses of a bit within reach of its templates, of every user: the
// place of each in the response's table, its data bit's sign and its user.
struct Found {
    std::vector<double> places;
    std::vector<double> signs;
    std::vector<int> owners;
    std::vector<double> sums;  // per user
    std::size_t count = 0;
};

// userOutput by another walk, to the same sum (up to the order of the two
// terms of a pulse that reaches two templates) and drawing the same numbers,
// in two steps: this one gathers, for each template, only the frames whose
// pulse can reach it, their column and data bit counted from the first
// frame's without a division, and keeps the few pulses within reach without a
// branch on each; userSums then sums their responses, user by user.
void gatherReached(const Link& link, const UserCode& user, const UserReach& walk,
                   const Reach& reach, Delay delay, long long phase, bool own, int testedBit,
                   const std::vector<double>& templates, BlockGenerator& generator, int owner,
                   Found& found) {
    const int ns = link.pulsesPerBit;
    const PulseResponse& response = link.response;
    const long long first = ceilToFrame(
        (templates[0] + response.lowest() - delay.offset - user.reach) * link.framesPerNs);
    const long long last = floorToFrame(
        (templates[static_cast<std::size_t>(ns) - 1] + response.highest() - delay.offset) *
        link.framesPerNs);
    if (last < first) return;
    const long long firstFrame = first - delay.frames;
    std::uint64_t word = generator.next();
    long long column, inBit, tested;
    if (!walk.inBitOf.empty()) {
        const auto e = static_cast<std::size_t>(firstFrame + walk.base);
        column = walk.columnOf[e + static_cast<std::size_t>(phase)];
        inBit = walk.inBitOf[e];
        tested = own ? -walk.bitOf[e] : -1;
    } else {
        column = positiveMod(phase + firstFrame, user.period);
        inBit = positiveMod(firstFrame, ns);
        tested = own ? -floorDiv(firstFrame, ns) : -1;
    }
    // The receiver's own bit under test takes its place among the bits.
    if (tested >= 0 && tested < 64) {
        word = (word & ~(std::uint64_t{1} << tested)) |
               (static_cast<std::uint64_t>(testedBit) << tested);
    }
    const double* times = walk.pulseTimes.data() + column;
    const int* quotient = reach.quotient.data() + inBit;
    // The loop's constants are locals, which its stores cannot alias.
    double* __restrict places = found.places.data();
    double* __restrict signs = found.signs.data();
    int* __restrict owners = found.owners.data();
    const PulseResponse::Places table = response.places();
    const double lowest = response.lowest();
    const double latest = user.reach;
    const double framesPerNs = link.framesPerNs;
    const double tf = link.frameTime;
    const double offset = delay.offset;
    const double shifts[2] = {link.shiftOf[0], link.shiftOf[1]};
    const double signOf[2] = {link.signOf[0], link.signOf[1]};
    const int frames = walk.frames;
    std::size_t count = found.count;
    for (int f = 0; f < ns; ++f) {
        const double t = templates[static_cast<std::size_t>(f)];
        // As `first` is found, so that no frame comes before it.
        const long long from = ceilToFrame((t + lowest - offset - latest) * framesPerNs);
        for (int w = 0; w < frames; ++w) {
            const long long n = from + w;
            const auto d = static_cast<std::size_t>(n - first);
            const int bit = static_cast<int>((word >> quotient[d]) & 1);
            const double pulse = offset + static_cast<double>(n) * tf + times[d] + shifts[bit];
            const double at = table.of(pulse - t);
            places[count] = at;
            signs[count] = signOf[bit];
            owners[count] = owner;
            count += table.inside(at);
        }
    }
    found.count = count;
}

// The gathered pulses' responses summed for each user, in the order found.
void userSums(const PulseResponse& response, Found& found) {
    double* __restrict sums = found.sums.data();
    std::fill(found.sums.begin(), found.sums.end(), 0.0);
    for (std::size_t i = 0; i < found.count; ++i) {
        sums[found.owners[i]] += found.signs[i] * response.at(found.places[i]);
    }
}

// The chips per frame of checked settings: Nc, or the most slots of a code.
int chipsPerFrameOf(const std::vector<LinkCode>& codes, const LinkSettings& settings) {
    int chipsPerFrame = settings.chipsPerFrame;
    if (chipsPerFrame == 0) {
        for (const LinkCode& code : codes) chipsPerFrame = std::max(chipsPerFrame, code.slots);
    }
    return chipsPerFrame;
}

// Every time of a bit is a double counted from the bit's start.  Up to 2^37 ns
// their spacing is at most 2^-15 ns, 1e-4 of the monocycle's width; past it a
// pulse's offset from a template, which decides its output, is lost in the
// rounding (at a chip time of 1e14 ns a single user in noise errs far more
// often than it should).
inline constexpr double longestBitTime = 0x1p37;

std::string shortNumber(double x) {
    std::ostringstream text;
    text << x;
    return text.str();
}

}  // namespace

void checkLink(const std::vector<LinkCode>& codes, const LinkSettings& settings) {
    if (codes.empty()) refuse("codes must hold at least one code of the link");
    if (settings.pulsesPerBit < 1) {
        refuse("pulses_per_bit must be at least 1, not " + std::to_string(settings.pulsesPerBit));
    }
    if (!(settings.chipTime > 0.0) || !std::isfinite(settings.chipTime)) {
        refuse("chip_time must be positive and finite, not " + shortNumber(settings.chipTime));
    }
    if (settings.chipsPerFrame < 0) refuse("chips_per_frame must be at least 1");
    const int chipsPerFrame = chipsPerFrameOf(codes, settings);
    const bool ppm = settings.modulation == Modulation::ppm;
    if (ppm && (!(settings.ppmShift > 0.0) || !std::isfinite(settings.ppmShift))) {
        refuse("ppm_shift must be positive and finite, not " + shortNumber(settings.ppmShift));
    }
    const double shift = ppm ? settings.ppmShift : 0.0;
    const double frameTime = chipsPerFrame * settings.chipTime;
    // The times of a bit reach from a frame before its first to a frame past
    // its last (an interferer's delay, a pulse's reach).
    const double bitSpan = (settings.pulsesPerBit + 2.0) * frameTime;
    if (bitSpan > longestBitTime) {
        refuse("chip_time " + shortNumber(settings.chipTime) +
               " ns is too long to simulate: with pulses_per_bit " +
               std::to_string(settings.pulsesPerBit) + " and chips_per_frame " +
               std::to_string(chipsPerFrame) + " a bit's times span " + shortNumber(bitSpan) +
               " ns, past the 2^37 ns (1.4e+11) within which they keep their precision");
    }
    const std::vector<int> receivers = model::receiversOf(settings);
    std::vector<bool> receiving(codes.size(), false);
    for (const int r : receivers) {
        if (r < 0 || static_cast<std::size_t>(r) >= codes.size()) {
            refuse("receivers are users 0 ... " + std::to_string(codes.size() - 1) + ", not " +
                   std::to_string(r));
        }
        if (receiving[static_cast<std::size_t>(r)]) {
            refuse("receivers list user " + std::to_string(r) + " twice");
        }
        receiving[static_cast<std::size_t>(r)] = true;
    }
    if (!settings.powersDb.empty()) {
        if (settings.powersDb.size() != codes.size()) {
            refuse("powers_db needs one power per code: " + std::to_string(codes.size()) +
                   " codes, " + std::to_string(settings.powersDb.size()) + " powers");
        }
        for (const double power : settings.powersDb) {
            if (!std::isfinite(power)) refuse("every power of powers_db must be a finite dB");
        }
    }
    int latestHop = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const LinkCode& code = codes[k];
        if (code.hops.empty()) refuse("a code of the link needs at least one column");
        for (const int hop : code.hops) {
            if (hop >= chipsPerFrame) {
                refuse("a pulse leaves the frame: code " + std::to_string(k) + " has hop value " +
                       std::to_string(hop) + " in a frame of " + std::to_string(chipsPerFrame) +
                       " chips (chips_per_frame)");
            }
            if (hop < 0 && receiving[k]) {
                refuse(k == 0 ? std::string("the first code (the receiver's) needs a pulse in "
                                            "every column")
                              : "code " + std::to_string(k) +
                                    " (a receiver's) needs a pulse in every column");
            }
            latestHop = std::max(latestHop, hop);
        }
    }
    model::checkChannel(settings, codes.size());
    if (ppm && latestHop * settings.chipTime + shift >= frameTime) {
        refuse("the PPM shift takes a pulse past its frame: chip " + std::to_string(latestHop) +
               " shifted by " + std::to_string(shift) + " ns leaves a frame of " +
               std::to_string(frameTime) + " ns");
    }
}

namespace model {

std::vector<int> receiversOf(const LinkSettings& settings) {
    return settings.receivers.empty() ? std::vector<int>{0} : settings.receivers;
}

Link linkOf(const std::vector<LinkCode>& codes, const LinkSettings& settings, int receiver) {
    const int chipsPerFrame = chipsPerFrameOf(codes, settings);
    const bool ppm = settings.modulation == Modulation::ppm;
    const double shift = ppm ? settings.ppmShift : 0.0;
    const double frameTime = chipsPerFrame * settings.chipTime;
    const double ownPower =
        settings.powersDb.empty() ? 0.0 : settings.powersDb[static_cast<std::size_t>(receiver)];
    // The receiver's own user first, the others in the order of the codes.
    std::vector<std::size_t> order{static_cast<std::size_t>(receiver)};
    for (std::size_t k = 0; k < codes.size(); ++k) {
        if (k != static_cast<std::size_t>(receiver)) order.push_back(k);
    }
    std::vector<UserCode> users;
    for (const std::size_t k : order) {
        const LinkCode& code = codes[k];
        const auto period = static_cast<long long>(code.hops.size());
        const double power = settings.powersDb.empty() ? 0.0 : settings.powersDb[k];
        UserCode user{code.hops,
                      period,
                      0.0,
                      {},
                      std::lcm(period, static_cast<long long>(settings.pulsesPerBit)),
                      std::pow(10.0, (power - ownPower) / 20.0)};
        int userLatest = 0;
        for (const int hop : user.hops) userLatest = std::max(userLatest, hop);
        user.reach = userLatest * settings.chipTime + shift;
        for (const int hop : user.hops) {
            user.pulseTimes.push_back(hop >= 0 ? hop * settings.chipTime
                                               : std::numeric_limits<double>::quiet_NaN());
        }
        users.push_back(std::move(user));
    }
    return Link{std::move(users),
                PulseResponse(settings.modulation, shift),
                settings.chipTime,
                frameTime,
                1.0 / frameTime,
                chipsPerFrame,
                settings.pulsesPerBit,
                shift,
                !ppm,
                {0.0, shift},
                {1.0, ppm ? 1.0 : -1.0},
                settings.synchronous};
}

void checkEbn0(double ebn0Db) {
    if (std::isnan(ebn0Db) || ebn0Db == -std::numeric_limits<double>::infinity()) {
        refuse("ebn0_db must be a number of dB or +inf (no noise), not " + shortNumber(ebn0Db));
    }
}

}  // namespace model

namespace {

// The errors among the bits first ... end - 1, all of one block.
long long blockErrors(const Link& link, const Noise& noise, std::uint64_t seed, long long block,
                      long long first, long long end, std::vector<double>& templates,
                      std::vector<std::uint64_t>& words) {
    BlockGenerator generator(seed, static_cast<std::uint64_t>(block));
    const UserCode& own = link.users[0];
    const long long ownPeriod = own.period;
    const long long stride = link.pulsesPerBit % ownPeriod;
    long long errors = 0;
    for (long long i = first; i < end; ++i) {
        const long long phase = (i % ownPeriod) * stride % ownPeriod;
        placeTemplates(link, phase, templates);
        const int bit = static_cast<int>(generator.next() >> 63);
        double sum =
            userOutput(link, own, Delay{0, 0.0}, phase, true, bit, templates, generator, words);
        for (std::size_t k = 1; k < link.users.size(); ++k) {
            const UserCode& user = link.users[k];
            // Uniform over the period of its signal: a whole number of
            // frames and a part of a frame, continuous or in whole chips.
            Delay delay{generator.below(user.delayFrames), 0.0};
            delay.offset =
                link.synchronous
                    ? static_cast<double>(generator.below(link.chipsPerFrame)) * link.chipTime
                    : generator.uniform() * link.frameTime;
            sum += user.amplitude *
                   userOutput(link, user, delay, 0, false, 0, templates, generator, words);
        }
        if (noise.on())
            sum += noise.spread(templates.data(), link.pulsesPerBit) * generator.normal();
        const int decided = sum >= -tieBand ? 0 : 1;
        errors += decided != bit;
    }
    return errors;
}

// Where the link is walked by its pulses within reach: the errors among the
// bits first ... end - 1, all of one block, drawing as blockErrors draws.
long long reachedBlockErrors(const Link& link, const Reach& reach, const Noise& noise,
                             std::uint64_t seed, long long block, long long first, long long end,
                             std::vector<double>& templates, Found& found) {
    BlockGenerator generator(seed, static_cast<std::uint64_t>(block));
    const UserCode& own = link.users[0];
    const long long ownPeriod = own.period;
    const long long stride = link.pulsesPerBit % ownPeriod;
    long long errors = 0;
    for (long long i = first; i < end; ++i) {
        const long long phase = (i % ownPeriod) * stride % ownPeriod;
        placeTemplates(link, phase, templates);
        const int bit = static_cast<int>(generator.next() >> 63);
        found.count = 0;
        gatherReached(link, own, reach.users[0], reach, Delay{0, 0.0}, phase, true, bit, templates,
                      generator, 0, found);
        for (std::size_t k = 1; k < link.users.size(); ++k) {
            const UserCode& user = link.users[k];
            Delay delay{generator.below(user.delayFrames), 0.0};
            delay.offset =
                link.synchronous
                    ? static_cast<double>(generator.below(link.chipsPerFrame)) * link.chipTime
                    : generator.uniform() * link.frameTime;
            gatherReached(link, user, reach.users[k], reach, delay, 0, false, 0, templates,
                          generator, static_cast<int>(k), found);
        }
        userSums(link.response, found);
        double sum = found.sums[0];
        for (std::size_t k = 1; k < link.users.size(); ++k) {
            sum += link.users[k].amplitude * found.sums[k];
        }
        if (noise.on())
            sum += noise.spread(templates.data(), link.pulsesPerBit) * generator.normal();
        const int decided = sum >= -tieBand ? 0 : 1;
        errors += decided != bit;
    }
    return errors;
}

}  // namespace

LinkCode linkCodeOf(const HopCode& code) {
    return LinkCode{{code.tellHopValues(), code.tellHopValues() + code.tellPeriod()},
                    code.tellHops()};
}

std::vector<LinkCode> linkCodesOf(const std::vector<const HopCode*>& codes) {
    std::vector<LinkCode> linkCodes;
    for (const HopCode* code : codes) linkCodes.push_back(linkCodeOf(*code));
    return linkCodes;
}

LinkCount simulateLink(const std::vector<const HopCode*>& codes, double ebn0Db, long long bits,
                       const LinkSettings& settings, std::uint64_t seed, const Control& control) {
    return simulateLink(linkCodesOf(codes), ebn0Db, bits, settings, seed, control);
}

std::vector<LinkCount> simulateReceivers(const std::vector<const HopCode*>& codes, double ebn0Db,
                                         long long bits, const LinkSettings& settings,
                                         std::uint64_t seed, const Control& control) {
    return simulateReceivers(linkCodesOf(codes), ebn0Db, bits, settings, seed, control);
}

namespace {

// The errors of the receiver of `link` among the bits of blocks firstBlock
// ... endBlock - 1 of a run of `bits` bits.
LinkCount simulateOne(const Link& link, double ebn0Db, long long bits, long long firstBlock,
                      long long endBlock, std::uint64_t seed, const Control& control,
                      const model::ChannelLink* channel) {
    const Noise noise(link, ebn0Db);
    // Through a channel every pulse goes through its user's pairs of taps and
    // fingers, walked over every frame.
    const std::optional<Reach> reach = channel ? std::nullopt : reachOf(link);
    const long long blocks = endBlock - firstBlock;
    const long long rangeBits = bitsOfBlocks(bits, firstBlock, endBlock);

    // Every block is one call of the loop; a thread takes the next block when
    // it is done with its own, and a stopped run hands out no further block.
    const int workers = threadsOf(static_cast<std::size_t>(blocks), control.threads);
    // Per thread: the bit's templates and two sentinels that no pulse
    // reaches, the words of the data bits, and the pulses a template reaches.
    struct Scratch {
        std::vector<double> templates;
        std::vector<std::uint64_t> words;
        Found found;
        model::ChannelScratch channel;
    };
    // Each thread's scratch is reserved before the first block: a bit of more
    // pulses than memory holds is refused here, not met by a bare bad_alloc.
    const std::uint64_t templates = countOf(link.pulsesPerBit) + 2;
    int widest = 0;
    if (reach) {
        for (const UserReach& walk : reach->users) widest = std::max(widest, walk.frames);
    }
    const std::uint64_t most = sizeProduct(
        sizeProduct(countOf(static_cast<long long>(link.users.size())), countOf(link.pulsesPerBit)),
        countOf(widest));
    const std::uint64_t perThread = sizeSum(sizeProduct(templates, sizeof(double)),
                                            sizeProduct(most, 2 * sizeof(double) + sizeof(int)));
    MemoryNeeds("a link of " + std::to_string(link.pulsesPerBit) + " pulses per bit on " +
                std::to_string(workers) + " threads")
        .bytes(sizeProduct(countOf(workers), sizeSum(perThread, 4 * blockOverhead)),
               "the templates and reached pulses of every thread")
        .require();
    std::vector<Scratch> scratch(static_cast<std::size_t>(workers));
    for (Scratch& own : scratch) {
        own.templates.assign(templates, std::numeric_limits<double>::max());
        own.words.reserve(64);
        if (channel) {
            own.channel.templates = own.templates;
            own.channel.words.reserve(64);
        }
        if (reach) {
            own.found.places.resize(most);
            own.found.signs.resize(most);
            own.found.owners.resize(most);
            own.found.sums.resize(link.users.size());
        }
    }
    std::atomic<long long> errors{0};
    std::atomic<long long> done{0};
    forEachOnThreads(static_cast<std::size_t>(blocks), workers, [&](std::size_t k, int worker) {
        control.checkStop();
        Scratch& own = scratch[static_cast<std::size_t>(worker)];
        const long long block = firstBlock + static_cast<long long>(k);
        const long long first = block * bitsPerBlock;
        const long long end = first + std::min(bitsPerBlock, bits - first);
        errors.fetch_add(
            channel
                ? model::channelBlockErrors(link, *channel, seed, block, first, end, own.channel)
            : reach ? reachedBlockErrors(link, *reach, noise, seed, block, first, end,
                                         own.templates, own.found)
                    : blockErrors(link, noise, seed, block, first, end, own.templates, own.words),
            std::memory_order_relaxed);
        const long long now = done.fetch_add(end - first) + (end - first);
        // Progress comes from the calling thread alone.
        if (control.progress && worker == 0) control.progress(now, rangeBits);
    });
    if (control.progress) control.progress(rangeBits, rangeBits);
    return LinkCount{errors.load(), rangeBits};
}

}  // namespace

std::vector<LinkCount> simulateReceivers(const std::vector<LinkCode>& codes, double ebn0Db,
                                         long long bits, const LinkSettings& settings,
                                         std::uint64_t seed, const Control& control) {
    if (bits < 1) refuse("bits must be at least 1, not " + std::to_string(bits));
    return simulateReceiverBlocks(codes, ebn0Db, bits, 0, blocksOf(bits), settings, seed, control);
}

std::vector<LinkCount> simulateReceiverBlocks(const std::vector<LinkCode>& codes, double ebn0Db,
                                              long long bits, long long firstBlock,
                                              long long endBlock, const LinkSettings& settings,
                                              std::uint64_t seed, const Control& control) {
    if (bits < 1) refuse("bits must be at least 1, not " + std::to_string(bits));
    if (firstBlock < 0 || endBlock <= firstBlock || endBlock > blocksOf(bits)) {
        refuse("the blocks from " + std::to_string(firstBlock) + " up to " +
               std::to_string(endBlock) + " (excluded) are no run of the " +
               std::to_string(blocksOf(bits)) + " blocks of " + std::to_string(bits) + " bits");
    }
    model::checkEbn0(ebn0Db);
    checkLink(codes, settings);
    const std::vector<int> receivers = model::receiversOf(settings);
    const long long rangeBits = bitsOfBlocks(bits, firstBlock, endBlock);
    const auto total = static_cast<long long>(receivers.size()) * rangeBits;
    std::vector<LinkCount> counts;
    for (std::size_t r = 0; r < receivers.size(); ++r) {
        const Link link = model::linkOf(codes, settings, receivers[r]);
        Control each = control;
        if (control.progress) {
            const long long before = static_cast<long long>(r) * rangeBits;
            each.progress = [&control, before, total](long long now, long long) {
                control.progress(before + now, total);
            };
        }
        std::optional<model::ChannelLink> channel;
        if (model::hasChannel(settings)) {
            channel = model::channelLinkOf(link, settings, receivers[r], ebn0Db);
            channel->threads =
                threadsOf(static_cast<std::size_t>(endBlock - firstBlock), control.threads);
        }
        counts.push_back(simulateOne(link, ebn0Db, bits, firstBlock, endBlock, seed, each,
                                     channel ? &*channel : nullptr));
    }
    return counts;
}

LinkCount simulateLink(const std::vector<LinkCode>& codes, double ebn0Db, long long bits,
                       const LinkSettings& settings, std::uint64_t seed, const Control& control) {
    if (settings.receivers.size() > 1) {
        refuse("simulateLink measures one receiver; simulateReceivers measures several");
    }
    return simulateReceivers(codes, ebn0Db, bits, settings, seed, control).front();
}

double LinkCount::rate() const { return static_cast<double>(errors) / static_cast<double>(bits); }

RateInterval wilsonInterval(long long errors, long long bits) {
    if (bits < 1) refuse("bits must be at least 1, not " + std::to_string(bits));
    if (errors < 0 || errors > bits) {
        refuse("errors must lie in 0 ... " + std::to_string(bits) + ", not " +
               std::to_string(errors));
    }
    // The two-sided 95 % quantile of the standard normal distribution.
    constexpr double z = 1.959963984540054;
    const double n = static_cast<double>(bits);
    const double p = static_cast<double>(errors) / n;
    const double z2 = z * z;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    // Rounding must not leave the rate itself outside (errors = bits gave a
    // high end a hair below 1).
    return {std::clamp(std::min(centre - half, p), 0.0, 1.0),
            std::clamp(std::max(centre + half, p), 0.0, 1.0)};
}

double gaussianTail(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

double gaussianBer(int users, double ebn0Db, Modulation modulation, int pulsesPerBit,
                   double frameTime, double ppmShift) {
    if (users < 1) refuse("users must be at least 1, not " + std::to_string(users));
    if (pulsesPerBit < 1) {
        refuse("pulses_per_bit must be at least 1, not " + std::to_string(pulsesPerBit));
    }
    if (!(frameTime > 0.0) || !std::isfinite(frameTime)) {
        refuse("frame_time must be positive and finite, not " + shortNumber(frameTime));
    }
    model::checkEbn0(ebn0Db);
    const bool ppm = modulation == Modulation::ppm;
    if (ppm && !(ppmShift > 0.0 && ppmShift < frameTime)) {
        refuse("ppm_shift must be positive and stay inside the frame, not " +
               shortNumber(ppmShift));
    }
    const PulseResponse response(modulation, ppm ? ppmShift : 0.0);
    const double ep = pulseEnergy();
    const double ebn0 = std::pow(10.0, ebn0Db / 10.0);
    const double snr1 = ppm ? ebn0 * (1.0 - autocorrelation(ppmShift) / ep) : 2.0 * ebn0;
    const double mp = response.peak();
    const double sigma2 = response.squaredIntegral() / frameTime;
    const double inverse = 1.0 / snr1 + sigma2 * (users - 1) / (pulsesPerBit * mp * mp);
    return gaussianTail(std::sqrt(1.0 / inverse));
}

}  // namespace hopsim::link
