// The exact rate of the published setting where every interferer's hop is
// drawn afresh each frame (random codes): the laws of a random-hop user's
// output, their characteristic functions and the rates from them.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>

#include "channellink.h"
#include "exactber.h"
#include "exactcf.h"
#include "exactlaw.h"
#include "exacttasks.h"
#include "failure.h"
#include "linkmodel.h"
#include "monocycles.h"
#include "parallel.h"

namespace hopsim::link {

namespace {

using model::floorDiv;
using model::Link;

using law::Atom;
using law::convolved;
using law::Derivatives;
using law::eps;
using law::errorBounds;
using law::legendreNode;
using law::legendreWeight;
using law::Loss;
using law::merge;
using law::mergeWithin;
using law::nodes;
using law::order;
using law::shown;
using law::tail;

using exact::bellInto;
using exact::characteristic;
using exact::Cutting;
using exact::invert;
using exact::LocalSlopes;
using exact::Spectrum;
using exact::termsFor;

// The law of the output at the templates of a user whose hop in every frame
// is drawn afresh, uniform over the frame's Nc chips (frames 0 ... Ns - 1
// have the hops `fixed` instead, where given: the receiver's own bit), with
// its frame 0 at each of `delays` as often and its data bits counted from
// frame 0 (bit 0 held at `testedBit` where it is 0 or 1).  The frames' hops
// are independent, so for each delay and choice of data bits the law is the
// convolution of one law per frame.
std::vector<Atom> randomHopLaw(const Link& link, const std::vector<double>& templates,
                               const std::vector<double>& delays, const std::vector<int>& fixed,
                               int testedBit, double width, std::size_t most, Loss* lost) {
    const PulseResponse& response = link.response;
    const double tf = link.frameTime;
    const int ns = link.pulsesPerBit;
    // The latest a pulse can start after its frame does: the last chip plus the full data shift.
    // It decides how early a frame may begin and still reach a template.
    const double reach = (link.chipsPerFrame - 1) * link.chipTime + link.shift;
    std::vector<Atom> mixture;
    for (const double d : delays) {
        // The range is one frame wider at each end than the division asks for, against its
        // rounding. Frames that turn out to reach nothing are dropped below.
        const auto first = static_cast<long long>(std::floor(
                               (templates.front() + response.lowest() - d - reach) / tf)) -
                           1;
        const auto last =
            static_cast<long long>(std::ceil((templates.back() + response.highest() - d) / tf)) + 1;
        // The frames some hop of which reaches a template, with their hops.
        std::vector<long long> frames;
        std::vector<std::vector<double>> times;
        for (long long m = first; m <= last; ++m) {
            std::vector<double> hopTimes;
            // A held frame gets a single hop time, so its law below is one atom of probability 1.
            const bool held = !fixed.empty() && m >= 0 && m < ns;
            for (int h = 0; h < link.chipsPerFrame; ++h) {
                if (held && h != fixed[static_cast<std::size_t>(m)]) continue;
                hopTimes.push_back(static_cast<double>(m) * tf + h * link.chipTime);
            }
            // The test spans shifts from 0 to link.shift, so it covers either data bit. If one hop
            // reaches, the frame keeps all its hops: those that miss still take their 1/Nc of the
            // probability, at output 0.
            bool reaches = false;
            for (const double time : hopTimes) {
                for (const double t : templates) {
                    reaches = reaches || (t + response.lowest() - time - link.shift <= d &&
                                          t + response.highest() - time >= d);
                }
            }
            // A held frame always counts: its hop is the receiver's own.
            if (reaches || held) {
                frames.push_back(m);
                times.push_back(std::move(hopTimes));
            }
        }
        // The distinct data bits to enumerate. floorDiv rounds down, so with Ns = 4 the frames -1,
        // 2 and 5 belong to bits -1, 0 and 1; a division towards zero would put frame -1 into bit
        // 0.
        std::vector<long long> free;
        for (const long long m : frames) {
            const long long q = floorDiv(m, ns);
            if ((testedBit >= 0 && q == 0) || std::find(free.begin(), free.end(), q) != free.end())
                continue;
            free.push_back(q);
        }
        // Each free bit doubles the convolutions for a delay, so 20 bits already mean 1048576
        // choices.
        if (free.size() > 20) refuse("the exact rate needs the pulse's reach within 20 bits");
        const std::size_t choices = std::size_t{1} << free.size();
        // Delays and bit choices are equally likely: 32 delays and 2 free bits give 1/128 each.
        const double weight = 1.0 / (static_cast<double>(delays.size()) * choices);
        for (std::size_t choice = 0; choice < choices; ++choice) {
            // Output 0 with certainty is the neutral start of the convolution, and the whole law
            // when no frame is in reach.
            std::vector<Atom> law{{0.0, 0.0, 1.0}};
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const long long q = floorDiv(frames[i], ns);
                int bit = testedBit;
                // With free = {-1, 1} and choice = 2, binary 10, data bit -1 is 0 and data bit 1
                // is 1.
                if (!(testedBit >= 0 && q == 0)) {
                    const auto at = static_cast<std::size_t>(
                        std::find(free.begin(), free.end(), q) - free.begin());
                    bit = static_cast<int>((choice >> at) & 1U);
                }
                std::vector<Atom> frame;
                const double each = 1.0 / static_cast<double>(times[i].size());
                for (const double time : times[i]) {
                    double sum = 0.0, magnitude = 0.0;
                    int terms = 0;
                    for (const double t : templates) {
                        const double s = d + time + link.shiftOf[bit] - t;
                        // Outside its reach a pulse gives nothing and adds no rounding term, so a
                        // hop that meets no template becomes an exact atom at 0.
                        if (s < response.lowest() || s > response.highest()) continue;
                        const double c = link.signOf[bit] * response.exact(s);
                        sum += c;
                        magnitude += std::abs(c);
                        ++terms;
                    }
                    // The rounding bound of Meeting::output, with eps |sum| more. The atom must
                    // hold the true value, so r may be generous but never too small.
                    const double r = terms * (64.0 * eps * pulseEnergy() + eps * magnitude) +
                                     eps * std::abs(sum);
                    frame.push_back({sum - r, sum + r, each});
                }
                merge(frame, 0.0);
                // Merging inside each convolution holds the law near `most` atoms; otherwise its
                // size could grow by a factor of Nc with every frame.
                law = convolved(law, frame, width, most, lost);
            }
            // The law sums to 1 up to here and is scaled only now, so that the mixture over all
            // delays and choices sums to 1 as well.
            for (Atom& atom : law) atom.p *= weight;
            mixture.insert(mixture.end(), law.begin(), law.end());
        }
        if (mixture.size() > 8 * most) mergeWithin(mixture, width, most, lost);
    }
    mergeWithin(mixture, width, most, lost);
    return mixture;
}

// The characteristic function of the output of a random-hop interferer at
// the templates, its frame 0 uniform over the bit's Ns frames (continuous):
// at w_j = (j + 1/2) step, j < count, with its error bound.  Given the delay
// d and the data bits the frames' hops are independent, so the function is
// the integral over d of the average over the bits of the product over the
// frames near the templates of (1/Nc) sum over the hops of exp(i w X_(m,h)).
// The delays split at every end of a pulse's reach of a template (for any
// hop and bit); on each piece and choice of the data bits of the frames
// whose pulses can meet a template there the integrand is analytic, and is
// integrated by Gauss-Legendre cells as interfererBins' are, the derivative
// bounds the largest over the hops of each frame (an average of
// exponentials has the bound of the largest), evaluated at every w.
// `grid(hull)` gives the step and count of the frequencies for an output
// within [-hull, hull].
void randomHopSpectrum(const Link& link, const std::vector<double>& templates,
                       const Cutting& cutting,
                       const std::function<std::pair<double, std::size_t>(double)>& grid,
                       std::vector<std::complex<double>>& phi, std::vector<double>& error,
                       double& hull, double& step, const std::atomic<bool>* stop) {
    const PulseResponse& response = link.response;
    const double lowest = response.lowest();
    const double highest = response.highest();
    const double tf = link.frameTime;
    const int ns = link.pulsesPerBit;
    const int nc = link.chipsPerFrame;
    const double span = ns * tf;
    const double reach = (nc - 1) * link.chipTime + link.shift;
    // The first frame is found from the largest delay, span, and the last one from delay 0, so one
    // range serves every delay of the integral.
    const auto firstFrame =
        static_cast<long long>(std::floor((templates.front() + lowest - span - reach) / tf)) - 1;
    const auto lastFrame = static_cast<long long>(std::ceil((templates.back() + highest) / tf)) + 1;
    struct Stretch {
        // Within [begin, end] of the delay, the pulse of this frame, hop and data bit meets one
        // template. A pulse that meets several templates has one stretch for each.
        double begin;
        double end;
        long long frame;
        int hop;
        int bit;
        // The response's argument is the delay plus this offset.
        double offset;
    };
    std::vector<Stretch> stretches;
    std::vector<double> ends{0.0, span};
    // |X| within the sum over frames of the most any hop of it meets.
    hull = 0.0;
    for (long long m = firstFrame; m <= lastFrame; ++m) {
        // The most templates that one hop and bit of this frame can meet. A frame sends one pulse,
        // so its hops do not add up: if the best hop meets 2 templates, the frame adds 2 peaks to
        // the hull.
        double most = 0.0;
        for (int h = 0; h < nc; ++h) {
            for (int bit = 0; bit < 2; ++bit) {
                int meets = 0;
                for (const double t : templates) {
                    const double o =
                        static_cast<double>(m) * tf + h * link.chipTime + link.shiftOf[bit] - t;
                    const double begin = std::max(0.0, lowest - o);
                    const double end = std::min(span, highest - o);
                    if (begin < end) {
                        stretches.push_back({begin, end, m, h, bit, o});
                        ends.push_back(begin);
                        ends.push_back(end);
                        ++meets;
                    }
                }
                most = std::max(most, static_cast<double>(meets));
            }
        }
        hull += most * cutting.peak;
    }
    hull *= std::abs(link.users[1].amplitude) * (1.0 + 1e-12);
    // The hull has to be complete before this call, because the step of the frequencies follows
    // from it, and phi and the sums are sized by the count.
    const auto [gridStep, count] = grid(hull);
    step = gridStep;
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    const double remainder = law::legendreRemainder();
    const double a = link.users[1].amplitude;
    const double magnitude = std::abs(a);
    // A bound on the rounding of a delay plus an offset, from the largest times that enter them.
    // Multiplied by a slope it becomes an error of the output.
    const double timeRounding = 8.0 * eps * (span + (ns + 4.0) * tf + highest - lowest);
    phi.assign(count, {0.0, 0.0});
    std::vector<long double> sumRe(count, 0.0L), sumIm(count, 0.0L);
    double rule[order + 1]{};
    double rounding = 0.0, weights = 0.0, cells = 0.0, silent = 0.0;
    std::size_t most = 1;
    std::vector<const Stretch*> active;
    std::vector<long long> frames, free;
    // The first trial width. It is carried from cell to cell, also across pieces and bit choices,
    // so the search for a width seldom starts far off.
    double h = 0.05 * tf;
    double x[order + 1], bell[order + 1], frameX[order + 1], hopX[order + 1];
    for (std::size_t piece = 0; piece + 1 < ends.size(); ++piece) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) stopWork(stoppedReason);
        const double begin = ends[piece];
        const double end = ends[piece + 1];
        // Every begin and end of a stretch is a cut, so the stretches that hold the midpoint are
        // those active on the whole piece.
        const double middle = 0.5 * (begin + end);
        active.clear();
        frames.clear();
        free.clear();
        for (const Stretch& s : stretches) {
            if (s.begin <= middle && middle <= s.end) {
                active.push_back(&s);
                if (std::find(frames.begin(), frames.end(), s.frame) == frames.end()) {
                    frames.push_back(s.frame);
                }
                const long long q = floorDiv(s.frame, ns);
                // Only data bits with a pulse in reach on this piece are enumerated. The others
                // cannot change the output, and each would double the work.
                if (std::find(free.begin(), free.end(), q) == free.end()) free.push_back(q);
            }
        }
        // Pieces are counted as well as cells, since each of their ends can be misplaced by the
        // time rounding. The count enters the slivers' bound at the end.
        cells += 1.0;
        if (active.empty()) {
            // With output 0 the integrand is 1 at every frequency, so these delays need no nodes;
            // their share is added to the real part at the end.
            silent += (end - begin) / span;
            continue;
        }
        if (free.size() > 20) refuse("the exact rate needs the pulse's reach within 20 bits");
        const std::size_t choices = std::size_t{1} << free.size();
        // Density of the delay times the probability of one bit choice: the weights of all nodes,
        // with the silent share, sum to 1 up to rounding.
        const double share = 1.0 / (span * static_cast<double>(choices));
        for (std::size_t choice = 0; choice < choices; ++choice) {
            const auto bitOf = [&](long long frame) {
                const auto at = static_cast<std::size_t>(
                    std::find(free.begin(), free.end(), floorDiv(frame, ns)) - free.begin());
                return static_cast<int>((choice >> at) & 1U);
            };
            // Cells march from begin to end, and u moves only once a cell is accepted and summed.
            for (double u = begin; u < end;) {
                double width = std::min(h, end - u), cellError = 0.0;
                // The derivative bounds are taken over the cell itself, so they must be computed
                // anew each time the width shrinks.
                for (;;) {
                    std::fill(x, x + order + 1, 0.0);
                    for (const long long frame : frames) {
                        std::fill(frameX, frameX + order + 1, 0.0);
                        for (int hop = 0; hop < nc; ++hop) {
                            std::fill(hopX, hopX + order + 1, 0.0);
                            for (const Stretch* s : active) {
                                // A stretch counts only if its data bit is the one that this
                                // choice gives its frame; the stretches of both bit values are in
                                // `active`.
                                if (s->frame != frame || s->hop != hop || s->bit != bitOf(frame))
                                    continue;
                                cutting.slopes->add(u + s->offset, u + width + s->offset, magnitude,
                                                    hopX);
                            }
                            for (int j = 1; j <= order; ++j) {
                                // Pulses of one hop at several templates add, hops of one frame
                                // compete, and frames add. Hop bounds 3 and 5 in one frame and 4
                                // in the next give 5 + 4 = 9.
                                frameX[j] = std::max(frameX[j], hopX[j]);
                            }
                        }
                        for (int j = 1; j <= order; ++j) x[j] += frameX[j];
                    }
                    bellInto(x, bell);
                    double worst = 0.0;
                    for (int m = 1; m <= order; ++m) worst += cutting.costOf[m] * bell[m];
                    // This has one power of the width less than the error of the cell's integral,
                    // so it is an error per unit of delay. Cells that all keep it below `density`
                    // have a total in proportion to the delays they cover, whatever their number.
                    cellError = remainder * std::pow(width, order) * worst;
                    // The lower limit on the width ends the search even if the budget is not met.
                    // The proof does not suffer, because the cell's real remainder is added to
                    // `rule` below, not the budget.
                    if (cellError <= cutting.density || width <= 1e-12 * tf) break;
                    // The error goes at least as the width to the power `order`, hence the root.
                    // An error 2^order times too large gives the factor 0.8 * 0.5 = 0.4; the 0.8
                    // leaves a margin and 0.1 limits a single step.
                    width *=
                        std::max(0.1, 0.8 * std::pow(cutting.density / cellError, 1.0 / order));
                }
                // The last cell takes exactly what is left, and u is then set to `end` itself.
                // Adding the width instead could stop an ulp short and leave a spurious sliver.
                const bool last = end - u <= width;
                if (last) width = end - u;
                for (int n = 0; n < nodes; ++n) {
                    // Maps the rule's node from [-1, 1] to the cell; half the width scales the
                    // weight to match.
                    const double at = u + 0.5 * width * (1.0 + legendreNode[n]);
                    const double weight = 0.5 * width * legendreWeight[n] * share;
                    // Each frame: the hops whose pulse meets a template, with
                    // their outputs; the others output nothing.
                    std::vector<std::vector<double>> outputs(frames.size());
                    double r = 0.0;
                    for (std::size_t f = 0; f < frames.size(); ++f) {
                        for (int hop = 0; hop < nc; ++hop) {
                            double sum = 0.0, size = 0.0;
                            int terms = 0;
                            for (const Stretch* s : active) {
                                if (s->frame != frames[f] || s->hop != hop ||
                                    s->bit != bitOf(frames[f]))
                                    continue;
                                const double sAt = at + s->offset;
                                // Rounding can put a node next to a cut just outside the pulse's
                                // reach, where the response is taken as 0.
                                if (sAt < lowest || sAt > highest) continue;
                                const double c = link.signOf[s->bit] * response.exact(sAt);
                                sum += c;
                                size += std::abs(c);
                                ++terms;
                            }
                            // Hops that meet nothing are not stored; the average below counts them
                            // as nc minus the number stored.
                            if (terms == 0) continue;
                            outputs[f].push_back(a * sum);
                            // The largest rounding of any hop in any frame. Whichever hops are
                            // drawn, the sum over frames is then off by at most this times the
                            // number of frames.
                            r = std::max(
                                r, magnitude * (terms * 64.0 * eps * pulseEnergy() + eps * size) +
                                       eps * std::abs(a * sum));
                        }
                    }
                    most = std::max(most, frames.size());
                    // Every frame's output rounds; the sum moves by their total.
                    r = r * static_cast<double>(frames.size()) + x[1] * timeRounding;
                    // Moving an output by r moves exp(i w X) by at most w r, so the weighted sum
                    // is kept without w and multiplied by each frequency at the end.
                    rounding += weight * r;
                    weights += weight;
                    for (std::size_t j = 0; j < count; ++j) {
                        const double w = (static_cast<double>(j) + 0.5) * step;
                        std::complex<double> product{1.0, 0.0};
                        for (std::size_t f = 0; f < frames.size(); ++f) {
                            // A silent hop contributes exp(0) = 1. With Nc = 8 and 3 hops that
                            // meet a template, the average is (5 + three exponentials) / 8.
                            std::complex<double> average{
                                static_cast<double>(nc - static_cast<int>(outputs[f].size())), 0.0};
                            for (const double v : outputs[f]) average += std::polar(1.0, w * v);
                            // The hops of different frames are independent once the delay and the
                            // data bits are given, so the frames' averages multiply.
                            product *= average / static_cast<double>(nc);
                        }
                        sumRe[j] += weight * product.real();
                        sumIm[j] += weight * product.imag();
                    }
                }
                // The remainder bounds the real and the imaginary part separately, and the square
                // root of 2 joins them into a bound of the complex error. The power is order + 1
                // because this is the cell's whole integral.
                const double cellRule = std::numbers::sqrt2 * share * remainder *
                                        std::pow(width, order + 1) * (1.0 + 1e-12);
                // Kept per m as the coefficient of w^m, so that one pass over the cells gives the
                // error at every frequency.
                for (int m = 1; m <= order; ++m) rule[m] += cellRule * bell[m];
                cells += 1.0;
                // The next trial width aims a little below the budget. It may at most double or
                // halve, and 1e-300 guards the division when the cell's error is 0.
                h = width * std::clamp(0.9 * std::pow(cutting.density / std::max(cellError, 1e-300),
                                                      1.0 / order),
                                       0.5, 2.0);
                u = last ? end : u + width;
            }
        }
    }
    // From here `weights` is the total weight, near 1, that scales the evaluation errors.
    weights += silent;
    error.assign(count, 0.0);
    for (std::size_t j = 0; j < count; ++j) {
        phi[j] = std::complex<double>(static_cast<double>(sumRe[j] + silent),
                                      static_cast<double>(sumIm[j]));
        const double w = (static_cast<double>(j) + 0.5) * step;
        double ruleAt = 0.0;
        // Horner's scheme without a constant term: for order 3 it gives rule[1] w + rule[2] w^2 +
        // rule[3] w^3.
        for (int m = order; m >= 1; --m) ruleAt = (ruleAt + rule[m]) * w;
        // The angles' rounding (eps |w v| each, |v| within the hull), the
        // averages' and products' (some ulp a frame and hop), the sums'; the
        // cells' ends move weight between neighbours that differ by a pair
        // at the end of its reach.
        const double evaluation =
            (eps * w * hull + (16.0 * static_cast<double>(most) + 4.0 * nc + 16.0) * eps) * weights;
        // The first factor is the most probability that misplaced cell ends can move, the second a
        // bound on how much the integrand differs across such an end.
        const double slivers = 2.0 * timeRounding * cells / span *
                               (magnitude * cutting.atEnds * w * static_cast<double>(most));
        error[j] =
            (ruleAt + w * rounding + evaluation + slivers + 16.0 * eps * weights) * (1.0 + 1e-12);
    }
}

}  // namespace

// Averages the error rate over all Nc^Ns hop patterns of the receiver's bit and both values of
// that bit. For each pattern the templates are fixed and the other users are alike and
// independent: continuous delays raise one interferer's characteristic function to a power and
// invert it, whole-chip delays convolve its law once per interferer. Lower and upper bounds are
// carried separately to the end, where their distance is the proved error that must meet the
// tolerance.
std::vector<ExactRate> randomCodeRates(int users, const std::vector<double>& ebn0Db,
                                       const LinkSettings& settings, double tolerance,
                                       const Control& control) {
    if (users < 1) refuse("users must be at least 1, not " + std::to_string(users));
    law::checkTolerance(tolerance);
    if (settings.chipsPerFrame < 1) refuse("random codes need chips_per_frame, at least 1");
    if (!settings.receivers.empty() || !settings.powersDb.empty()) {
        refuse("random codes take no receivers and no powers: every user is alike");
    }
    law::checkPoints(ebn0Db);
    const bool continuous = !settings.synchronous;
    // The continuous path divides by powers of the smallest noise spread, so every point needs
    // noise there.
    for (const double point : ebn0Db) {
        if (continuous && !std::isfinite(point)) {
            refuse(
                "the exact rate of random codes without noise is computed for "
                "chip-synchronous users only");
        }
    }
    // The link's checks, on codes whose every pulse may take the frame's last chip.
    const std::vector<LinkCode> codes(
        static_cast<std::size_t>(users),
        LinkCode{{settings.chipsPerFrame - 1}, settings.chipsPerFrame});
    checkLink(codes, settings);
    const Link link = model::linkOf(codes, settings, 0);
    const int ns = link.pulsesPerBit;
    const int nc = link.chipsPerFrame;
    // Counted in double so that a large Nc^Ns cannot overflow before it is compared with the
    // limit. The cast to an integer comes only after the check.
    double configurations = 1.0;
    for (int f = 0; f < ns; ++f) configurations *= nc;
    if (configurations > 1e6) {
        refuse("random codes enumerate the receiver's Nc^Ns hops of a bit: " +
               shown(configurations) + " are too many");
    }
    const auto tasks = static_cast<std::size_t>(configurations);
    // All whole-chip delays of an interferer over one bit: 4 frames of 8 chips give 32. Only the
    // chip-synchronous path uses them.
    std::vector<double> delays;
    for (int a = 0; a < ns; ++a) {
        for (int c = 0; c < nc; ++c) delays.push_back(a * link.frameTime + c * link.chipTime);
    }
    const std::size_t points = ebn0Db.size();
    // The configurations in at most 4096 runs of consecutive ones, each summed
    // in order by one thread and the runs summed in order at the end, so that
    // the rates do not depend on the threads.
    const std::size_t run = (tasks + 4095) / 4096;
    const std::size_t runs = (tasks + run - 1) / run;
    // Each run has its own row of points, so the threads never write to the same element and need
    // no lock.
    std::vector<double> lowOf(runs * points, 0.0), highOf(runs * points, 0.0);
    std::atomic<long long> done{0};
    const std::size_t most = 1024;  // as for given codes
    const Derivatives derivatives(link.response);
    const auto interferers = static_cast<double>(users - 1);
    // Continuous delays: each configuration's interferer by its
    // characteristic function (randomHopSpectrum), all of them its power.
    std::unique_ptr<LocalSlopes> slopes;
    double squared = 0.0;
    if (continuous) {
        slopes = std::make_unique<LocalSlopes>(link.response);
        squared = link.response.squaredIntegral();
    }
    forEachOnThreads(runs, threadsOf(runs, control.threads), [&](std::size_t c, int worker) {
        // The last run may be short, hence the bound by tasks.
        for (std::size_t t = c * run; t < std::min(tasks, (c + 1) * run); ++t) {
            control.checkStop();
            // The receiver's hops of the bit: configuration t in base Nc.
            std::vector<int> hops(static_cast<std::size_t>(ns));
            std::vector<double> templates(static_cast<std::size_t>(ns));
            // The digits come lowest first: with Nc = 8, t = 19 gives hop 3 in frame 0 and hop 2
            // in frame 1, as 19 = 3 + 2 * 8.
            std::size_t rest = t;
            for (int f = 0; f < ns; ++f) {
                hops[static_cast<std::size_t>(f)] =
                    static_cast<int>(rest % static_cast<std::size_t>(nc));
                rest /= static_cast<std::size_t>(nc);
                templates[static_cast<std::size_t>(f)] =
                    f * link.frameTime + hops[static_cast<std::size_t>(f)] * link.chipTime;
            }
            std::vector<double> sigmas(points);
            // The width within which atoms may merge. One set of laws serves all points, so the
            // quietest noise decides, and the division leaves each user's law its part of the
            // allowance.
            double finest = 1e-3 * tieBand / (interferers + 1.0);
            for (std::size_t e = 0; e < points; ++e) {
                const model::Noise noise(link, ebn0Db[e]);
                // A spread of 0 marks a point without noise, which gets a separate treatment
                // below.
                sigmas[e] = noise.on() ? noise.spread(templates.data(), ns) : 0.0;
                if (sigmas[e] > 0.0) {
                    finest = std::min(finest, 0.02 * tolerance * sigmas[e] / (interferers + 1.0));
                }
            }
            if (continuous) {
                std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
                std::vector<Atom> own[2];
                double ownHull = 0.0, quietest = std::numeric_limits<double>::max(), loudest = 0.0;
                for (int bit = 0; bit < 2; ++bit) {
                    // Delay 0 and the fixed hops make this the receiver's own law, one for each
                    // value of the tested bit. Passing no Loss keeps its atoms as intervals that
                    // enclose the output.
                    own[bit] =
                        randomHopLaw(link, templates, {0.0}, hops, bit, finest, most, nullptr);
                    for (const Atom& atom : own[bit]) {
                        ownHull = std::max({ownHull, std::abs(atom.low), std::abs(atom.high)});
                    }
                }
                for (const double sigma : sigmas) {
                    quietest = std::min(quietest, sigma);
                    loudest = std::max(loudest, sigma);
                }
                // Called back by randomHopSpectrum with the hull of one interferer, but the step
                // has to suit the sum of all users, so the others and the own output are added
                // here.
                const auto grid = [&](double one) {
                    const double hull = (ownHull + interferers * one) * (1.0 + 1e-12);
                    // Rounded down to a power of two, which keeps the frequencies (j + 1/2) step
                    // free of rounding. A hull plus ten spreads of 4 gives 2 pi / 4 = 1.57, so the
                    // step is 1.
                    const double step = std::exp2(
                        std::floor(std::log2(2.0 * std::numbers::pi / (hull + 10.0 * loudest))));
                    std::size_t count = 0;
                    for (const double sigma : sigmas) {
                        double tailBound = 0.0;
                        // One grid serves all points, so it takes the longest count that any of
                        // the spreads needs.
                        count = std::max(count, termsFor(sigma, step, tailBound));
                    }
                    return std::pair<double, std::size_t>{step, count};
                };
                Spectrum spectrum;
                if (users > 1) {
                    Cutting cutting{};
                    cutting.slopes = slopes.get();
                    cutting.peak = derivatives.slope[0];
                    cutting.slope = derivatives.slope[1];
                    cutting.atEnds = slopes->atEnds();
                    // A rough error rate that treats the interference as more Gaussian noise. It
                    // only sets the effort spent on cells: a poor guess costs time or misses the
                    // tolerance, but the proved bounds stay valid. The floor of 1e-12 keeps the
                    // budget above 0.
                    const double guess = std::max(
                        1e-12, tail(ns * link.response.peak() /
                                    std::sqrt(quietest * quietest +
                                              interferers * ns * squared / link.frameTime)));
                    // A thousandth of the allowed error, shared among the interferers because each
                    // of them brings the error of its factor.
                    cutting.density = 1e-3 * tolerance * guess / interferers;
                    for (int m = 1; m <= order; ++m) {
                        // What an error w^m in the characteristic function costs the rate: the
                        // integral of w^(m - 1) exp(-(sigma w)^2 / 2) / pi over w > 0, times the
                        // square root of 2. The smallest spread gives the largest cost, so it
                        // covers every point.
                        cutting.costOf[m] = std::numbers::sqrt2 * std::pow(2.0, 0.5 * m - 1.0) *
                                            std::tgamma(0.5 * m) /
                                            (std::numbers::pi * std::pow(quietest, m));
                    }
                    std::vector<std::complex<double>> phi;
                    std::vector<double> error;
                    double one = 0.0;
                    randomHopSpectrum(link, templates, cutting, grid, phi, error, one,
                                      spectrum.step, control.stop);
                    // The same sum as in `grid`, so the hull recorded here matches the step that
                    // was chosen for it.
                    spectrum.hull = (ownHull + interferers * one) * (1.0 + 1e-12);
                    // The interferers' function, phi^(users - 1): each factor's
                    // error carried by the others (within 1 + theirs of a
                    // function of size 1 at most), and the products' rounding.
                    spectrum.phi = phi;
                    spectrum.bound.resize(phi.size());
                    for (std::size_t j = 0; j < phi.size(); ++j) {
                        // Starts at 2 because phi already holds one factor: 2 users leave it as it
                        // is, 4 users multiply twice to phi^3.
                        for (int k = 2; k < users; ++k) spectrum.phi[j] *= phi[j];
                        const double e = interferers * error[j];
                        spectrum.bound[j] = e * std::exp(e) + 4.0 * (interferers + 2.0) * eps *
                                                                  std::abs(spectrum.phi[j]);
                    }
                } else {
                    // Without interferers the function is 1 at every frequency, with no error, and
                    // only the own output sets the grid.
                    const auto [step, count] = grid(0.0);
                    spectrum.step = step;
                    spectrum.hull = ownHull * (1.0 + 1e-12);
                    spectrum.phi.assign(count, {1.0, 0.0});
                    spectrum.bound.assign(count, 0.0);
                }
                for (int bit = 0; bit < 2; ++bit) {
                    // The interferers' spectrum does not depend on the tested bit, so both
                    // inversions share it and only the own law changes.
                    invert(spectrum, own[bit], bit, sigmas, taskLow, taskHigh);
                }
                for (std::size_t e = 0; e < points; ++e) {
                    // The average over the two values of the tested bit and all hop patterns, each
                    // equally likely.
                    lowOf[c * points + e] += taskLow[e] / (2.0 * configurations);
                    highOf[c * points + e] += taskHigh[e] / (2.0 * configurations);
                }
                const long long now = done.fetch_add(1) + 1;
                // Only worker 0 reports, so the callback does not run on two threads at once. The
                // count includes the other workers' tasks and may jump.
                if (control.progress && worker == 0) {
                    control.progress(now, static_cast<long long>(tasks));
                }
                continue;
            }
            Loss interfererLost;
            // No fixed hops and tested bit -1: every hop and data bit is averaged. This law merges
            // by means and records the loss, for the points with noise; the sharp one below merges
            // by unions, for those without.
            const std::vector<Atom> interferer =
                randomHopLaw(link, templates, delays, {}, -1, finest, most, &interfererLost);
            const std::vector<Atom> sharpInterferer =
                randomHopLaw(link, templates, delays, {}, -1, finest, most, nullptr);
            std::vector<double> taskLow(points, 0.0), taskHigh(points, 0.0);
            for (int bit = 0; bit < 2; ++bit) {
                Loss lost;
                std::vector<Atom> smooth =
                    randomHopLaw(link, templates, {0.0}, hops, bit, finest, most, &lost);
                std::vector<Atom> sharp =
                    randomHopLaw(link, templates, {0.0}, hops, bit, finest, most, nullptr);
                for (int k = 1; k < users; ++k) {
                    smooth = convolved(smooth, interferer, finest, most, &lost);
                    // Each interferer brings the loss of its own law once more, besides what the
                    // convolution loses.
                    lost.add(interfererLost);
                    sharp = convolved(sharp, sharpInterferer, finest, most);
                }
                for (std::size_t e = 0; e < points; ++e) {
                    const double sigma = sigmas[e];
                    // The bound on the loss rests on derivatives of the noise's tail, which do not
                    // exist at spread 0. Such a point therefore uses the sharp law, whose
                    // intervals already hold the values merged.
                    if (sigma == 0.0) {
                        errorBounds(sharp, bit, 0.0, taskLow[e], taskHigh[e]);
                        continue;
                    }
                    // Merges, bounded by the derivatives of the noise's tail.
                    double lo = 0.0, hi = 0.0;
                    errorBounds(smooth, bit, sigma, lo, hi);
                    // Merging by means can move the rate either way, so the same loss lowers the
                    // lower bound and raises the upper one.
                    const double left = derivatives.lossOf(lost, sigma) * (1.0 + 1e-9);
                    taskLow[e] += lo - left;
                    taskHigh[e] += hi + left;
                }
            }
            for (std::size_t e = 0; e < points; ++e) {
                lowOf[c * points + e] += taskLow[e] / (2.0 * configurations);
                highOf[c * points + e] += taskHigh[e] / (2.0 * configurations);
            }
            const long long now = done.fetch_add(1) + 1;
            if (control.progress && worker == 0)
                control.progress(now, static_cast<long long>(tasks));
        }
    });
    std::vector<double> low(points, 0.0), high(points, 0.0);
    for (std::size_t c = 0; c < runs; ++c) {
        for (std::size_t e = 0; e < points; ++e) {
            low[e] += lowOf[c * points + e];
            high[e] += highOf[c * points + e];
        }
    }
    if (control.progress) {
        // Worker 0 may have finished before the others, so the full count is reported once here.
        control.progress(static_cast<long long>(tasks), static_cast<long long>(tasks));
    }
    std::vector<ExactRate> rates;
    for (std::size_t e = 0; e < points; ++e) {
        // Widened for the rounding of the sums, then cut to [0, 1], where a probability must lie.
        const double lo = std::max(0.0, low[e] * (1.0 - 1e-12));
        const double hi = std::min(1.0, high[e] * (1.0 + 1e-12));
        // The rate is the middle of the bounds and its error half their distance: 0.009 and 0.011
        // give 0.01 within 0.001, a relative error of 0.1.
        ExactRate rate{0.5 * (lo + hi), 0.5 * (hi - lo), 0.0};
        rate.relError = rate.ber > 0.0 ? rate.absError / rate.ber : 0.0;
        if (rate.ber == 0.0 && rate.absError > 0.0) rate.relError = 1.0;
        // A single point beyond the tolerance refuses the whole call, so a returned list has every
        // rate within it.
        if (rate.relError > tolerance) {
            refuse("the exact rate of random codes at Eb/N0 " + shown(ebn0Db[e]) + " dB is " +
                   shown(rate.ber) + " within a proved relative error of " + shown(rate.relError) +
                   ", not the tolerance " + shown(tolerance) + " asked for");
        }
        rates.push_back(rate);
    }
    return rates;
}

}  // namespace hopsim::link
