#include "channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>

#include "blockgenerator.h"
#include "failure.h"

namespace hopsim::channel {

namespace {

constexpr const char* moduleName = "channel";

// ------------------------------------------------------------ 802.15.3a

// The parameters of the modified Saleh-Valenzuela model, from IEEE
// P802.15-02/490r1-SG3a (2003), Table 2, "model parameters".  Rates in 1/ns,
// decays in ns, the lognormal spreads in dB.
struct SalehValenzuela {
    double clusterRate;    // Lambda
    double rayRate;        // lambda
    double clusterDecay;   // Gamma
    double rayDecay;       // gamma
    double clusterFading;  // sigma1
    double rayFading;      // sigma2
    double shadowing;      // sigma_x
    bool delayedFirst;     // NLOS: the first cluster at a random delay
};

// sigma1 = sigma2 = 4.8 / sqrt(2) dB, as the report's programs write it:
// 3.3941 dB, a lognormal spread of 4.8 dB of a path around its mean.
constexpr double fading3a = 3.3941;
constexpr SalehValenzuela models3a[] = {
    {0.0233, 2.5, 7.1, 4.3, fading3a, fading3a, 3.0, false},    // CM1: LOS, 0-4 m
    {0.4, 0.5, 5.5, 6.7, fading3a, fading3a, 3.0, true},        // CM2: NLOS, 0-4 m
    {0.0667, 2.1, 14.0, 7.9, fading3a, fading3a, 3.0, true},    // CM3: NLOS, 4-10 m
    {0.0667, 2.1, 24.0, 12.0, fading3a, fading3a, 3.0, true}};  // CM4: extreme NLOS

// ------------------------------------------------------------ 802.15.4a

enum class Rays { mixedPoisson, tappedDelayLine };
// Where the first cluster lies and what shape it has: at 0 with the
// exponential decay of every cluster, at an exponential delay (NLOS flag 1),
// or at 0 rising then decaying (NLOS flag 2, office and industrial NLOS).
enum class FirstCluster { atZero, delayed, rising };
// Which paths have the deterministic m-factor m~0 (the report's sfading_mode):
// none (0), the first path of the response (1), the first of every cluster (2).
enum class FixedFading { none, firstPath, firstOfCluster };

struct Ieee4a {
    double clusterRate;   // Lambda (1/ns)
    double meanClusters;  // Lbar
    Rays rays;
    double rate1, rate2;   // lambda1, lambda2 (1/ns)
    double beta;           // mixing probability of lambda1
    double clusterDecay;   // Gamma (ns)
    double rayDecay0;      // gamma_0 (ns)
    double rayDecaySlope;  // k_gamma: gamma_l = k_gamma T_l + gamma_0
    double clusterSpread;  // sigma_cluster (dB)
    FirstCluster first;
    double rise, firstDecay, chi;  // gamma_rise, gamma_1 (ns), chi
    double m0, km, sigmaM0, sigmaKm;
    FixedFading fixed;
    double fixedM;       // m~0
    double shadowing;    // sigma_S (dB)
    double sampleRate;   // fs (GHz): the tapped delay line's spacing is 1 / fs
    double pathLoss0;    // PL0 (dB) at 1 m
    double exponent;     // n
    bool singleCluster;  // industrial NLOS: one cluster, whatever Lbar
};

// The parameters of IEEE P802.15-04-0662-02-004a (November 2004), taken from
// the parameter function of the report's appendix listing
// (uwb_sv_params_15_4a) for the cluster and ray process, the fading and the
// shadowing.  Where the printed Table I of the report differs from the
// listing (CM4 chi 0.86, CM5 Lambda 0.0048 and lambda1 0.27, CM7 Gamma 13.47,
// gamma_0 0.651 and k_gamma 0.926, CM8 gamma_rise 17.35, gamma_1 85.36 and
// chi 1.00, the kappa of CM3-CM8), the listing is taken: it is the one set
// that was read whole and that generated the report's own realisations.
// Choices among the reference's readings:
// - sigma_S of CM3 is 1.9 dB, the printed table's value and the one the
//   listing keeps commented out beside its 0: the listing's shadowing lines
//   are commented out as a whole, so its 0 is no statement about the room.
// - The path loss (PL0, n) is the printed table's (the listing has none); PL0
//   of CM3-CM6 could not be read for certain, and the values here (35.4, 57.9,
//   45.6, 73.0 dB) are the recalled printed ones, not the third-party ones.
// - The frequency dependence f^-kappa is left out: it is a filter on the whole
//   response, which belongs to the pulse the taps carry, not to the taps.
constexpr Ieee4a models4a[] = {
    // CM1: residential LOS
    {0.047, 3.0,  Rays::mixedPoisson,   1.54, 0.15, 0.095, 22.61, 12.53,
     0.0,   2.75, FirstCluster::atZero, 0,    0,    0,     0.67,  0.0,
     0.28,  0.0,  FixedFading::none,    0.0,  2.22, 8.0,   43.9,  1.79,
     false},
    // CM2: residential NLOS
    {0.12, 3.5,  Rays::mixedPoisson,    1.77, 0.15, 0.045, 26.27, 17.5,
     0.0,  2.93, FirstCluster::delayed, 0,    0,    0,     0.69,  0.0,
     0.32, 0.0,  FixedFading::none,     0.0,  3.51, 8.0,   48.7,  4.58,
     false},
    // CM3: office LOS
    {0.016, 5.4, Rays::mixedPoisson,          0.19, 2.97, 0.0184, 14.6, 6.4,
     0.0,   3.0, FirstCluster::atZero,        0,    0,    0,      0.42, 0.0,
     0.31,  0.0, FixedFading::firstOfCluster, 3.0,  1.9,  3.0,    35.4, 1.63,
     false},
    // CM4: office NLOS
    {0.19, 3.1, Rays::mixedPoisson,   0.11,  2.09,  0.0096, 19.8, 11.2,
     0.0,  3.0, FirstCluster::rising, 15.21, 11.84, 0.78,   0.5,  0.0,
     0.25, 0.0, FixedFading::none,    0.0,   3.9,   3.0,    57.9, 3.07,
     false},
    // CM5: outdoor LOS
    {0.0448, 13.6, Rays::mixedPoisson,          0.13, 2.41, 0.0078, 31.7, 3.7,
     0.0,    3.0,  FirstCluster::atZero,        0,    0,    0,      0.77, 0.0,
     0.78,   0.0,  FixedFading::firstOfCluster, 3.0,  0.83, 3.0,    45.6, 1.76,
     false},
    // CM6: outdoor NLOS
    {0.0243, 10.5, Rays::mixedPoisson,    0.15, 1.13, 0.062, 104.7, 9.3,
     0.0,    3.0,  FirstCluster::delayed, 0,    0,    0,     0.56,  0.0,
     0.25,   0.0,  FixedFading::none,     0.0,  2.0,  3.0,   73.0,  2.5,
     false},
    // CM7: industrial LOS (dense arrivals: a tapped delay line)
    {0.0709, 4.75, Rays::tappedDelayLine,  0,     0,   0,   3.1,  0.15,
     0.21,   4.32, FirstCluster::atZero,   0,     0,   0,   0.36, 0.0,
     1.13,   0.0,  FixedFading::firstPath, 12.99, 6.0, 6.0, 56.7, 1.2,
     false},
    // CM8: industrial NLOS (one cluster, rising then decaying)
    {0.089, 1.0,  Rays::tappedDelayLine, 0,   0,    0,    5.83, 0.3,
     0.44,  2.88, FirstCluster::rising,  4.0, 19.7, 0.99, 0.3,  0.0,
     1.15,  0.0,  FixedFading::none,     0.0, 6.0,  6.0,  56.7, 2.15,
     true}};

// ------------------------------------------------------------ draws

double exponential(BlockGenerator& random, double rate) {
    return -std::log(1.0 - random.uniform()) / rate;
}

// Knuth's product of uniforms: the means here are a few clusters.
long long poisson(BlockGenerator& random, double mean) {
    const double limit = std::exp(-mean);
    long long k = 0;
    for (double product = random.uniform(); product > limit; product *= random.uniform()) ++k;
    return k;
}

// Gamma of unit scale (Marsaglia and Tsang; a shape below 1 through
// Gamma(shape + 1) U^(1 / shape)).
double gammaDeviate(BlockGenerator& random, double shape) {
    if (shape < 1.0) {
        const double u = 1.0 - random.uniform();
        return gammaDeviate(random, shape + 1.0) * std::pow(u, 1.0 / shape);
    }
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        const double x = random.normal();
        double v = 1.0 + c * x;
        if (v <= 0.0) continue;
        v = v * v * v;
        const double u = 1.0 - random.uniform();
        if (u < 1.0 - 0.0331 * x * x * x * x) return d * v;
        if (std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v))) return d * v;
    }
}

struct Tap {
    double time;
    std::complex<double> gain;
};

// The taps in ascending time (a cluster's rays outlast the next cluster's
// start), from the first arrival, with unit energy times the shadowing.
Realisation finished(std::vector<Tap>& taps, double arrival, double shadowingDb,
                     BlockGenerator& random) {
    std::stable_sort(taps.begin(), taps.end(),
                     [](const Tap& a, const Tap& b) { return a.time < b.time; });
    double energy = 0.0;
    for (const Tap& tap : taps) energy += std::norm(tap.gain);
    const double scale = std::pow(10.0, shadowingDb * random.normal() / 20.0) / std::sqrt(energy);
    Realisation r;
    r.arrival = arrival;
    r.delays.reserve(taps.size());
    r.gains.reserve(taps.size());
    for (const Tap& tap : taps) {
        r.delays.push_back(tap.time - arrival);
        r.gains.push_back(tap.gain * scale);
    }
    return r;
}

// IEEE P802.15-02/490r1-SG3a: h(t) = X sum_l sum_k p_kl xi_l beta_kl
// delta(t - T_l - tau_kl), with 20 log10(xi_l beta_kl) normal of mean mu_kl
// and variance sigma1^2 + sigma2^2, the mean chosen so that the mean power
// decays as exp(-T_l / Gamma) exp(-tau_kl / gamma), p_kl = +-1, and X the
// lognormal shadowing of the energy-normalised response.  As in the report's
// programs: clusters while T_l < 10 Gamma on the clock of the first cluster's
// random delay (NLOS), rays while tau < 10 gamma, the first ray of a cluster
// at its arrival.  The first cluster is always drawn, even when a NLOS delay
// falls past 10 Gamma (some 1e-4 of CM3 and CM4 realisations): the programs
// would leave that realisation empty.
Realisation draw3a(const SalehValenzuela& p, BlockGenerator& random) {
    const double arrival = p.delayedFirst ? exponential(random, p.clusterRate) : 0.0;
    const double ln10 = std::numbers::ln10;
    const double variance = p.clusterFading * p.clusterFading + p.rayFading * p.rayFading;
    std::vector<Tap> taps;
    double cluster = arrival;
    do {
        const double clusterFade = p.clusterFading * random.normal();
        for (double ray = 0.0; ray < 10.0 * p.rayDecay; ray += exponential(random, p.rayRate)) {
            // mu_kl with Omega_0 = 1 (the normalisation scales it away).
            const double mu = (-10.0 * cluster / p.clusterDecay - 10.0 * ray / p.rayDecay) / ln10 -
                              variance * ln10 / 20.0;
            const double amplitude =
                std::pow(10.0, (mu + clusterFade + p.rayFading * random.normal()) / 20.0);
            const double sign = random.uniform() < 0.5 ? -1.0 : 1.0;
            taps.push_back({cluster + ray, sign * amplitude});
        }
        cluster += exponential(random, p.clusterRate);
    } while (cluster < 10.0 * p.clusterDecay);
    return finished(taps, arrival, p.shadowing, random);
}

// IEEE P802.15-04-0662-02-004a, the generic model: h(t) = sum_l sum_k a_kl
// exp(j phi_kl) delta(t - T_l - tau_kl), phi uniform; L = max(1, Poisson(Lbar))
// clusters arriving as a Poisson process of rate Lambda (the first at 0, or
// at an exponential delay for NLOS flag 1); rays from each cluster's arrival
// with gaps drawn from lambda1 with probability beta and from lambda2
// otherwise (the report's programs; the mixed-Poisson density), or every
// 1 / fs for the dense industrial rooms; mean ray power
// Omega_l / gamma_l exp(-tau / gamma_l), gamma_l = k_gamma T_l + gamma_0,
// 10 log10 Omega_l = -10 log10(e) T_l / Gamma + N(0, sigma_cluster^2); for NLOS
// flag 2 the first cluster's power rises and decays,
// (1 - chi exp(-tau / gamma_rise)) exp(-tau / gamma_1) (gamma_1 + gamma_rise) / gamma_1
// Omega_1 / (gamma_1 + gamma_rise (1 - chi)); rays while tau < 10 gamma_l.
// A ray's power is Gamma-distributed (a Nakagami amplitude) of shape m, with
// m lognormal: ln m normal of mean m0 - k_m t and spread sigma_m0 - sigma_km t
// (t the ray's delay on the model's clock, natural logarithm as in the
// report's programs), or m = m~0 for the paths sfading_mode names.  The
// report's listing assigns m~0 to a misspelt variable, so there it has no
// effect; the model states it, and it is applied here (CM3, CM5, CM7).
Realisation draw4a(const Ieee4a& p, BlockGenerator& random) {
    const long long clusters =
        p.singleCluster ? 1 : std::max<long long>(1, poisson(random, p.meanClusters));
    const double arrival =
        p.first == FirstCluster::delayed ? exponential(random, p.clusterRate) : 0.0;
    std::vector<Tap> taps;
    double cluster = arrival;
    for (long long l = 0; l < clusters; ++l) {
        if (l > 0) cluster += exponential(random, p.clusterRate);
        const bool rising = l == 0 && p.first == FirstCluster::rising;
        const double decay = rising ? p.firstDecay : p.rayDecaySlope * cluster + p.rayDecay0;
        const double omega = std::pow(10.0, p.clusterSpread * random.normal() / 10.0) *
                             std::exp(-cluster / p.clusterDecay);
        for (double ray = 0.0; ray < 10.0 * decay;) {
            const double mean = rising ? (1.0 - p.chi * std::exp(-ray / p.rise)) *
                                             std::exp(-ray / decay) * (decay + p.rise) / decay *
                                             omega / (decay + p.rise * (1.0 - p.chi))
                                       : omega / decay * std::exp(-ray / decay);
            const double t = cluster + ray;
            const bool fixed = ray == 0.0 && ((p.fixed == FixedFading::firstPath && l == 0) ||
                                              p.fixed == FixedFading::firstOfCluster);
            const double m =
                fixed ? p.fixedM
                      : std::exp(p.m0 - p.km * t +
                                 std::max(0.0, p.sigmaM0 - p.sigmaKm * t) * random.normal());
            const double power = gammaDeviate(random, m) * mean / m;
            const double phase = 2.0 * std::numbers::pi * random.uniform();
            taps.push_back({t, std::polar(std::sqrt(power), phase)});
            if (p.rays == Rays::tappedDelayLine) {
                ray += 1.0 / p.sampleRate;
            } else {
                ray += exponential(random, random.uniform() < p.beta ? p.rate1 : p.rate2);
            }
        }
    }
    return finished(taps, arrival, p.shadowing, random);
}

void requireModel(Model model, int cm) {
    if (cm < 1 || cm > channelModels(model)) {
        refuse(std::string("cm must name one of the ") + nameOf(model) +
               " channel models CM1 to CM" + std::to_string(channelModels(model)) + ", not CM" +
               std::to_string(cm));
    }
}

// ------------------------------------------------------------ sampling

// I0, the modified Bessel function of order 0, by its power series.
double besselI0(double x) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// What the reports' programs do with MATLAB's resample(x, 1, N): a
// low-pass of 2 x 10 N + 1 taps at the output's Nyquist rate, the ideal
// response sinc(j / N) under a Kaiser window of beta 5, normalised to a sum of
// 1; the programs then multiply by N.
std::vector<double> decimationFilter(long long n) {
    const long long half = 10 * n;
    std::vector<double> filter(static_cast<std::size_t>(2 * half + 1));
    const double beta = 5.0;
    const double i0Beta = besselI0(beta);
    double sum = 0.0;
    for (long long j = -half; j <= half; ++j) {
        const double x = static_cast<double>(j) / static_cast<double>(n);
        const double sinc = j == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = static_cast<double>(j) / static_cast<double>(half);
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        filter[static_cast<std::size_t>(j + half)] = sinc * window;
        sum += sinc * window;
    }
    for (double& value : filter) value /= sum;
    return filter;
}

void requireRealisation(const Realisation& r) {
    if (r.delays.empty()) refuse("a channel realisation needs at least one tap");
    if (r.delays.size() != r.gains.size()) {
        refuse("a channel realisation needs one gain per delay (" +
               std::to_string(r.delays.size()) + " delays, " + std::to_string(r.gains.size()) +
               " gains)");
    }
    for (std::size_t i = 0; i < r.delays.size(); ++i) {
        if (!std::isfinite(r.delays[i]) || r.delays[i] < 0.0 || !std::isfinite(r.gains[i].real()) ||
            !std::isfinite(r.gains[i].imag())) {
            refuse("a channel realisation's delays are finite and not negative, its gains finite");
        }
    }
    if (!std::isfinite(r.arrival) || r.arrival < 0.0) {
        refuse("a channel realisation's first arrival is finite and not negative");
    }
}

// The figures of powers |g|^2 at delays from the first arrival.
Figures figuresOf(const std::vector<double>& delays, const std::vector<double>& powers) {
    const double energy = std::accumulate(powers.begin(), powers.end(), 0.0);
    if (!(energy > 0.0)) refuse("a channel realisation without energy has no delay figures");
    Figures f;
    double mean = 0.0;
    for (std::size_t i = 0; i < powers.size(); ++i) mean += delays[i] * powers[i];
    mean /= energy;
    double spread = 0.0;
    for (std::size_t i = 0; i < powers.size(); ++i) {
        spread += (delays[i] - mean) * (delays[i] - mean) * powers[i];
    }
    f.meanExcessDelay = mean;
    f.rmsDelay = std::sqrt(spread / energy);
    // |h| > 10^(-10/20) max |h|, compared as powers.
    const double strongest = *std::max_element(powers.begin(), powers.end());
    f.paths10dB =
        std::count_if(powers.begin(), powers.end(), [&](double p) { return p > 0.1 * strongest; });
    std::vector<double> sorted = powers;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    double held = 0.0;
    for (const double p : sorted) {
        held += p;
        ++f.paths85;
        if (held >= 0.85 * energy) break;
    }
    f.energyDb = 10.0 * std::log10(energy);
    return f;
}

}  // namespace

Model modelOf(const std::string& name) {
    if (name == "802.15.3a") return Model::ieee802153a;
    if (name == "802.15.4a") return Model::ieee802154a;
    refuse("the channel model is \"802.15.3a\" or \"802.15.4a\", not \"" + name + "\"");
}

const char* nameOf(Model model) { return model == Model::ieee802153a ? "802.15.3a" : "802.15.4a"; }

int channelModels(Model model) { return model == Model::ieee802153a ? 4 : 8; }

double pathLossDb(int cm, double distance) {
    requireModel(Model::ieee802154a, cm);
    if (!(std::isfinite(distance) && distance > 0.0)) {
        refuse("the distance of a path loss is positive and finite (m), not " +
               std::to_string(distance));
    }
    const Ieee4a& p = models4a[cm - 1];
    return p.pathLoss0 + 10.0 * p.exponent * std::log10(distance);
}

std::vector<Realisation> realisations(Model model, int cm, long long count, std::uint64_t seed,
                                      double distance) {
    requireModel(model, cm);
    if (count < 1) {
        refuse("count must be at least one realisation, not " + std::to_string(count));
    }
    if (!(std::isfinite(distance) && distance >= 0.0)) {
        refuse("the distance is positive and finite (m), or 0 for none");
    }
    if (distance > 0.0 && model == Model::ieee802153a) {
        refuse("the 802.15.3a channel models have no path loss: they take no distance");
    }
    // Realisations hold some thousand taps each: a count that would not fit
    // is refused before anything is drawn.
    if (count > 100'000'000) {
        refuseUnaffordable("a channel of " + std::to_string(count) +
                           " realisations does not fit in memory");
    }
    const double loss = distance > 0.0 ? std::pow(10.0, -pathLossDb(cm, distance) / 20.0) : 1.0;
    std::vector<Realisation> result;
    result.reserve(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i) {
        BlockGenerator random(seed, static_cast<std::uint64_t>(i));
        result.push_back(model == Model::ieee802153a ? draw3a(models3a[cm - 1], random)
                                                     : draw4a(models4a[cm - 1], random));
        if (loss != 1.0) {
            for (std::complex<double>& g : result.back().gains) g *= loss;
        }
    }
    return result;
}

std::vector<std::complex<double>> sampled(const Realisation& realisation, double sampleTime) {
    requireRealisation(realisation);
    if (!(std::isfinite(sampleTime) && sampleTime > 0.0)) {
        refuse("sample_time must be positive and finite (ns)");
    }
    // The fine grid of at least 100 GHz: N = 2^ceil(log2(ceil(100 ts))).
    long long n = 1;
    while (static_cast<double>(n) < std::ceil(100.0 * sampleTime)) n *= 2;
    const double fine = sampleTime / static_cast<double>(n);
    const std::vector<double> filter = decimationFilter(n);
    const long long half = 10 * n;
    std::vector<long long> at(realisation.delays.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        const double t = realisation.arrival + realisation.delays[i];
        if (t / fine > 1e15) refuse("a channel tap lies too far out for this sample time");
        at[i] = static_cast<long long>(std::floor(t / fine));
    }
    const long long last = *std::max_element(at.begin(), at.end());
    // resample's output: ceil(length / N) samples of a fine grid up to the
    // last path.
    const long long samples = (last + 1 + n - 1) / n;
    if (samples > 100'000'000) refuseUnaffordable("the sampled channel does not fit in memory");
    std::vector<std::complex<double>> out(static_cast<std::size_t>(samples));
    const double gain = static_cast<double>(n);
    for (std::size_t i = 0; i < at.size(); ++i) {
        const long long low = std::max<long long>(0, (at[i] - half + n - 1) / n);
        const long long high = std::min<long long>(samples - 1, (at[i] + half) / n);
        for (long long m = low; m <= high; ++m) {
            out[static_cast<std::size_t>(m)] +=
                gain * filter[static_cast<std::size_t>(m * n - at[i] + half)] *
                realisation.gains[i];
        }
    }
    return out;
}

Figures figures(const Realisation& realisation, double sampleTime) {
    requireRealisation(realisation);
    if (!(std::isfinite(sampleTime) && sampleTime >= 0.0)) {
        refuse("sample_time must be positive and finite (ns), or 0 for the taps as drawn");
    }
    std::vector<double> delays, powers;
    if (sampleTime == 0.0) {
        delays = realisation.delays;
        for (const std::complex<double>& g : realisation.gains) powers.push_back(std::norm(g));
    } else {
        const std::vector<std::complex<double>> h = sampled(realisation, sampleTime);
        for (std::size_t m = 0; m < h.size(); ++m) {
            delays.push_back(static_cast<double>(m) * sampleTime - realisation.arrival);
            powers.push_back(std::norm(h[m]));
        }
    }
    return figuresOf(delays, powers);
}

}  // namespace hopsim::channel
