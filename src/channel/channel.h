// The standard UWB multipath channels as lists of taps: the IEEE 802.15.3a
// model (a modified Saleh-Valenzuela model, CM1 to CM4) and the IEEE 802.15.4a
// model (CM1 to CM8).  A realisation is drawn in continuous time and kept as
// drawn: every path is a tap (delay, gain), with no sampling grid, so that a
// link walks taps as it walks pulses.  Realisation i of a seed draws from its
// own stream of the library's generator: the same seed gives the same
// realisations whatever their count.  Times in ns.
#ifndef HOPSIM_CHANNEL_H
#define HOPSIM_CHANNEL_H

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace hopsim::channel {

enum class Model { ieee802153a, ieee802154a };

// "802.15.3a" or "802.15.4a"; refuses (Failure) any other name.
Model modelOf(const std::string& name);
// The name modelOf reads.
const char* nameOf(Model model);
// The number of parameter sets: 4 for 802.15.3a, 8 for 802.15.4a.
int channelModels(Model model);

// One realisation of a channel: taps in ascending delay, the first at 0.
struct Realisation {
    // Delays from the first arrival (ns).
    std::vector<double> delays;
    // Gains: real (the imaginary parts 0) for 802.15.3a, whose paths only
    // invert the pulse; complex for 802.15.4a, whose paths carry a phase.
    std::vector<std::complex<double>> gains;
    // When the first path arrived, on the clock from which the model draws
    // its cluster arrivals (0 for a line-of-sight model whose first cluster
    // is at 0): where a sampler of the report puts its grid.
    double arrival = 0.0;
};

// The realisations 0 ... count - 1 of channel model cm (1 ... channelModels)
// of a model, from a seed.  Each is normalised to a multipath energy of 1 and
// then scaled by its lognormal shadowing; with a distance (m, > 0) an
// 802.15.4a realisation is further attenuated by the path loss at that
// distance (distance 0: none).  Refuses a cm out of range, count < 1, a
// negative or non-finite distance, and a distance for 802.15.3a (which has no
// path loss).
std::vector<Realisation> realisations(Model model, int cm, long long count, std::uint64_t seed,
                                      double distance = 0.0);

// The path loss of an 802.15.4a model in dB at a distance (m, > 0):
// PL0 + 10 n log10(d / 1 m), without the shadowing.
double pathLossDb(int cm, double distance);

// The figures the reports tabulate for one realisation.
struct Figures {
    double meanExcessDelay = 0.0;  // ns, energy-weighted mean delay from the first arrival
    double rmsDelay = 0.0;         // ns, energy-weighted spread of the delays
    long long paths10dB = 0;       // taps within 10 dB of the strongest
    long long paths85 = 0;         // fewest strongest taps holding 85 % of the energy
    double energyDb = 0.0;         // 10 log10 of the energy
};

// The figures of a realisation's taps as drawn (sampleTime 0), or of its
// response band-limited to samples sampleTime apart as the reports' programs
// make it (every path moved to the fine grid of sampleTime / N at or before
// its delay, N the power of 2 that makes the fine step at most 10 ps, then
// decimated by N through a Kaiser-windowed sinc low-pass and scaled by N),
// the grid's origin at the model's clock and the delays counted from the
// first arrival.  Refuses a negative or non-finite sample time, an empty
// realisation, delays and gains of different lengths, and no energy.
Figures figures(const Realisation& realisation, double sampleTime = 0.0);

// The samples of that band-limited response (sample m at m sampleTime on
// the model's clock); sampleTime > 0.
std::vector<std::complex<double>> sampled(const Realisation& realisation, double sampleTime);

}  // namespace hopsim::channel

#endif
