// The multi-user link in Python: the Monte Carlo of a link's bit errors and
// its Gaussian approximation.  The pure-Python part (hopsim/link.py) takes
// the arguments' Python types and draws the seed; the library refuses what
// it cannot take, counts the errors and gives their rates and intervals.
#include "link.h"

#include <pybind11/complex.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"
#include "channel.h"
#include "exactber.h"
#include "exactchannel.h"
#include "link.h"

namespace hopsim::python {

namespace {

using link::Modulation;

Modulation modulationOf(const std::string& name) {
    if (name == "ppm") return Modulation::ppm;
    if (name == "pam") return Modulation::pam;
    throw py::value_error("modulation is \"ppm\" or \"pam\", not \"" + name + "\"");
}

// A fixed realisation as Python hands it: its delays and gains.
using Taps = std::pair<std::vector<double>, std::vector<std::complex<double>>>;

// The channel, Rake and jitter of the settings (hopsim/link.py has checked
// their forms; the library checks their values): no model and no fixed
// realisation is the AWGN link.
void setChannel(link::LinkSettings& settings, const std::string& model, int cm,
                const std::vector<Taps>& fixed, const std::string& rake, int fingers,
                double jitterRms) {
    if (!model.empty()) {
        settings.channel.drawn = true;
        settings.channel.model = channel::modelOf(model);
        settings.channel.cm = cm;
    }
    for (const Taps& taps : fixed) {
        channel::Realisation realisation;
        realisation.delays = taps.first;
        realisation.gains = taps.second;
        settings.channel.fixed.push_back(std::move(realisation));
    }
    if (rake == "all") {
        settings.rake = {link::RakeKind::all, 1};
    } else if (rake == "strongest") {
        settings.rake = {link::RakeKind::strongest, fingers};
    } else if (rake == "first") {
        settings.rake = {link::RakeKind::first, fingers};
    } else {
        throw py::value_error("a Rake is all, strongest or first, not \"" + rake + "\"");
    }
    settings.jitterRms = jitterRms;
}

// The settings every computation of the link shares (hopsim/link.py has
// checked their forms; the library checks their values).
link::LinkSettings settingsOf(const std::string& modulation, int pulsesPerBit, double chipTime,
                              int chipsPerFrame, double ppmShift, bool synchronous) {
    link::LinkSettings settings;
    settings.modulation = modulationOf(modulation);
    settings.pulsesPerBit = pulsesPerBit;
    settings.chipTime = chipTime;
    settings.chipsPerFrame = chipsPerFrame;
    settings.ppmShift = ppmShift;
    settings.synchronous = synchronous;
    return settings;
}

// A computation of the link run while this thread waits without the GIL:
// Ctrl-C and a raising progress set its stop flag, which the library polls;
// the tick hands the latest progress to the Python callable.
struct Watch {
    std::atomic<long long> done{0};
    std::atomic<long long> total{1};
    std::atomic<bool> stop{false};
    long long reported = -1;

    // A control on `threads` threads whose progress is `before` plus the
    // library's count, of `all` (0: of the total the library reports).
    Control control(int threads, long long before = 0, long long all = 0) {
        if (all > 0) total.store(all);
        Control control;
        control.threads = threads;
        control.stop = &stop;
        control.progress = [this, before, all](long long now, long long of) {
            if (all == 0) total.store(of);
            done.store(before + now);
        };
        return control;
    }

    template <class Work>
    void run(Work&& work, const py::object& progress) {
        runInterruptibly(work, stop, [&] {
            const long long now = done.load();
            if (!progress.is_none() && now != reported) {
                progress(now, total.load());
                reported = now;
            }
        });
    }
};

// The errors at every Eb/N0, their rates and the rates' 95 % intervals, of
// every receiver in turn (receiver-major: all points of the first, then ...).
struct LinkPoints {
    std::vector<long long> errors;
    std::vector<double> ber;
    std::vector<double> low;
    std::vector<double> high;
};

// The points simulated one after the other while this thread waits without
// the GIL (Ctrl-C and a raising progress stop the simulation at its next
// block of bits).  None is the run's threads; more threads than the pool's
// are as many as the pool's.  Blocks (first, end) simulate only the bits of those blocks
// of the run of `bits` bits, as the whole run draws them.
LinkPoints linkBer(const py::object& codeSource, const std::vector<double>& ebn0,
                   const std::string& modulation, int pulsesPerBit, double chipTime,
                   int chipsPerFrame, double ppmShift, long long bits, bool synchronous,
                   const std::vector<int>& receivers, const std::vector<double>& powersDb,
                   std::uint64_t seed, const py::object& threadsAsked, const py::object& progress,
                   const std::string& channelModel, int cm, const std::vector<Taps>& fixed,
                   const std::string& rake, int fingers, double jitterRms,
                   const std::optional<std::pair<long long, long long>>& blocks) {
    const CodeList codes(codeSource, "codes");
    const int threads = threadsArgument(threadsAsked);
    const auto [firstBlock, endBlock] = blocks.value_or(std::pair{0LL, link::blocksOf(bits)});
    link::LinkSettings settings =
        settingsOf(modulation, pulsesPerBit, chipTime, chipsPerFrame, ppmShift, synchronous);
    settings.receivers = receivers;
    settings.powersDb = powersDb;
    setChannel(settings, channelModel, cm, fixed, rake, fingers, jitterRms);
    const std::size_t listened = std::max<std::size_t>(1, receivers.size());

    // The bits of all points and receivers: a run past 63 bits is refused (no
    // run reaches it), and so is any range of its blocks.  Progress counts
    // those of the range, at most all bits.
    long long total = 0;
    const bool ranged =
        firstBlock >= 0 && firstBlock < endBlock && endBlock <= link::blocksOf(bits);
    const long long counted = ranged ? link::bitsOfBlocks(bits, firstBlock, endBlock) : bits;
    if (__builtin_mul_overflow(static_cast<long long>(ebn0.size() * listened), bits, &total)) {
        const std::string receiving =
            listened == 1 ? "" : " for " + std::to_string(listened) + " receivers";
        raise(PyExc_ValueError, "bits " + std::to_string(bits) + " at " +
                                    std::to_string(ebn0.size()) + " Eb/N0 points" + receiving +
                                    " make more than 2^63 - 1 bits in all");
    }
    total = static_cast<long long>(ebn0.size() * listened) * counted;
    LinkPoints points;
    Watch watch;
    watch.run(
        [&] {
            std::vector<std::vector<link::LinkCount>> counts;
            for (std::size_t point = 0; point < ebn0.size(); ++point) {
                const long long before = static_cast<long long>(point * listened) * counted;
                counts.push_back(link::simulateReceiverBlocks(
                    link::linkCodesOf(codes.codes), ebn0[point], bits, firstBlock, endBlock,
                    settings, seed, watch.control(threads, before, total)));
            }
            for (std::size_t r = 0; r < listened; ++r) {
                for (const auto& point : counts) {
                    const link::LinkCount& count = point[r];
                    const link::RateInterval interval =
                        link::wilsonInterval(count.errors, count.bits);
                    points.errors.push_back(count.errors);
                    points.ber.push_back(count.rate());
                    points.low.push_back(interval.low);
                    points.high.push_back(interval.high);
                }
            }
        },
        progress);
    return points;
}

// The exact rates of every receiver at every Eb/N0 (receiver-major), their
// proved absolute and relative errors.
struct ExactPoints {
    std::vector<double> ber;
    std::vector<double> absError;
    std::vector<double> relError;

    void add(const link::ExactRate& rate) {
        ber.push_back(rate.ber);
        absError.push_back(rate.absError);
        relError.push_back(rate.relError);
    }
};

// Computed while this thread waits without the GIL; Ctrl-C and a raising
// progress stop it at its next phase of the receiver's code or interferer.
// Through fixed channel realisations where they are given.
ExactPoints linkBerExact(const py::object& codeSource, const std::vector<double>& ebn0,
                         const std::string& modulation, int pulsesPerBit, double chipTime,
                         int chipsPerFrame, double ppmShift, bool synchronous,
                         const std::vector<int>& receivers, const std::vector<double>& powersDb,
                         double tolerance, const py::object& threadsAsked,
                         const py::object& progress, const std::vector<Taps>& fixed,
                         const std::string& rake, int fingers) {
    const CodeList codes(codeSource, "codes");
    // Read here, with the GIL: a refused number raises a Python exception.
    const int threads = threadsArgument(threadsAsked);
    link::LinkSettings settings =
        settingsOf(modulation, pulsesPerBit, chipTime, chipsPerFrame, ppmShift, synchronous);
    settings.receivers = receivers;
    settings.powersDb = powersDb;
    setChannel(settings, "", 1, fixed, rake, fingers, 0.0);
    ExactPoints points;
    Watch watch;
    watch.run(
        [&] {
            // Fixed realisations: the rate through them; none: the AWGN link's.
            const auto rates =
                fixed.empty()
                    ? link::exactRates(link::linkCodesOf(codes.codes), ebn0, settings, tolerance,
                                       watch.control(threads))
                    : link::exactChannelRates(link::linkCodesOf(codes.codes), ebn0, settings,
                                              tolerance, watch.control(threads));
            for (const auto& receiver : rates) {
                for (const link::ExactRate& rate : receiver) points.add(rate);
            }
        },
        progress);
    return points;
}

// The AWGN link's exact rate cut into its tasks (exactTaskBounds), as a
// batch run spreads them over processes: the count, a range's bounds
// (computed while this thread waits without the GIL, as linkBerExact) and
// the rates joined from all of them, or None where the finer try is due.
link::LinkSettings exactSettings(const std::string& modulation, int pulsesPerBit, double chipTime,
                                 int chipsPerFrame, double ppmShift, bool synchronous,
                                 const std::vector<int>& receivers,
                                 const std::vector<double>& powersDb) {
    link::LinkSettings settings =
        settingsOf(modulation, pulsesPerBit, chipTime, chipsPerFrame, ppmShift, synchronous);
    settings.receivers = receivers;
    settings.powersDb = powersDb;
    return settings;
}

std::size_t exactTasks(const py::object& codeSource, const std::vector<double>& ebn0,
                       const std::string& modulation, int pulsesPerBit, double chipTime,
                       int chipsPerFrame, double ppmShift, bool synchronous,
                       const std::vector<int>& receivers, const std::vector<double>& powersDb,
                       double tolerance) {
    const CodeList codes(codeSource, "codes");
    return link::exactTaskCount(link::linkCodesOf(codes.codes), ebn0,
                                exactSettings(modulation, pulsesPerBit, chipTime, chipsPerFrame,
                                              ppmShift, synchronous, receivers, powersDb),
                                tolerance);
}

std::pair<std::vector<double>, std::vector<double>> exactBounds(
    const py::object& codeSource, const std::vector<double>& ebn0, const std::string& modulation,
    int pulsesPerBit, double chipTime, int chipsPerFrame, double ppmShift, bool synchronous,
    const std::vector<int>& receivers, const std::vector<double>& powersDb, double tolerance,
    std::size_t first, std::size_t end, bool finer, const py::object& threadsAsked,
    const py::object& progress) {
    const CodeList codes(codeSource, "codes");
    const int threads = threadsArgument(threadsAsked);
    const link::LinkSettings settings =
        exactSettings(modulation, pulsesPerBit, chipTime, chipsPerFrame, ppmShift, synchronous,
                      receivers, powersDb);
    link::ExactBounds bounds;
    Watch watch;
    watch.run(
        [&] {
            bounds = link::exactTaskBounds(link::linkCodesOf(codes.codes), ebn0, settings,
                                           tolerance, first, end, finer, watch.control(threads));
        },
        progress);
    return {std::move(bounds.low), std::move(bounds.high)};
}

std::optional<ExactPoints> exactJoined(
    const py::object& codeSource, const std::vector<double>& ebn0, const std::string& modulation,
    int pulsesPerBit, double chipTime, int chipsPerFrame, double ppmShift, bool synchronous,
    const std::vector<int>& receivers, const std::vector<double>& powersDb, double tolerance,
    std::vector<double> low, std::vector<double> high, bool finer) {
    const CodeList codes(codeSource, "codes");
    const auto rates =
        link::exactRatesJoined(link::linkCodesOf(codes.codes), ebn0,
                               exactSettings(modulation, pulsesPerBit, chipTime, chipsPerFrame,
                                             ppmShift, synchronous, receivers, powersDb),
                               tolerance, {std::move(low), std::move(high)}, finer);
    if (!rates) return std::nullopt;
    ExactPoints points;
    for (const auto& receiver : *rates) {
        for (const link::ExactRate& rate : receiver) points.add(rate);
    }
    return points;
}

// The exact rates of random codes at every Eb/N0, as linkBerExact.
ExactPoints linkBerRandomCodes(int users, const std::vector<double>& ebn0,
                               const std::string& modulation, int pulsesPerBit, double chipTime,
                               int chipsPerFrame, double ppmShift, bool synchronous,
                               double tolerance, const py::object& threadsAsked,
                               const py::object& progress) {
    const int threads = threadsArgument(threadsAsked);
    const link::LinkSettings settings =
        settingsOf(modulation, pulsesPerBit, chipTime, chipsPerFrame, ppmShift, synchronous);
    ExactPoints points;
    Watch watch;
    watch.run(
        [&] {
            const auto rates =
                link::randomCodeRates(users, ebn0, settings, tolerance, watch.control(threads));
            for (const link::ExactRate& rate : rates) points.add(rate);
        },
        progress);
    return points;
}

}  // namespace

void register_link(py::module_& m) {
    py::class_<ExactPoints>(m, "_ExactPoints")
        .def_readonly("ber", &ExactPoints::ber)
        .def_readonly("abs_error", &ExactPoints::absError)
        .def_readonly("rel_error", &ExactPoints::relError);
    m.def("_link_ber_exact", &linkBerExact, py::arg("codes"), py::arg("ebn0_db"),
          py::arg("modulation"), py::arg("pulses_per_bit"), py::arg("chip_time"),
          py::arg("chips_per_frame"), py::arg("ppm_shift"), py::arg("synchronous"),
          py::arg("receivers"), py::arg("powers_db"), py::arg("tolerance"), py::arg("threads"),
          py::arg("progress"), py::arg("fixed") = std::vector<Taps>{}, py::arg("rake") = "all",
          py::arg("fingers") = 1);
    m.def("_link_ber_exact_tasks", &exactTasks, py::arg("codes"), py::arg("ebn0_db"),
          py::arg("modulation"), py::arg("pulses_per_bit"), py::arg("chip_time"),
          py::arg("chips_per_frame"), py::arg("ppm_shift"), py::arg("synchronous"),
          py::arg("receivers"), py::arg("powers_db"), py::arg("tolerance"));
    m.def("_link_ber_exact_bounds", &exactBounds, py::arg("codes"), py::arg("ebn0_db"),
          py::arg("modulation"), py::arg("pulses_per_bit"), py::arg("chip_time"),
          py::arg("chips_per_frame"), py::arg("ppm_shift"), py::arg("synchronous"),
          py::arg("receivers"), py::arg("powers_db"), py::arg("tolerance"), py::arg("first"),
          py::arg("end"), py::arg("finer"), py::arg("threads"), py::arg("progress"));
    m.def("_link_ber_exact_joined", &exactJoined, py::arg("codes"), py::arg("ebn0_db"),
          py::arg("modulation"), py::arg("pulses_per_bit"), py::arg("chip_time"),
          py::arg("chips_per_frame"), py::arg("ppm_shift"), py::arg("synchronous"),
          py::arg("receivers"), py::arg("powers_db"), py::arg("tolerance"), py::arg("low"),
          py::arg("high"), py::arg("finer"));
    py::class_<LinkPoints>(m, "_LinkPoints")
        .def_readonly("errors", &LinkPoints::errors)
        .def_readonly("ber", &LinkPoints::ber)
        .def_readonly("low", &LinkPoints::low)
        .def_readonly("high", &LinkPoints::high);
    m.def("_link_ber", &linkBer, py::arg("codes"), py::arg("ebn0_db"), py::arg("modulation"),
          py::arg("pulses_per_bit"), py::arg("chip_time"), py::arg("chips_per_frame"),
          py::arg("ppm_shift"), py::arg("bits"), py::arg("synchronous"), py::arg("receivers"),
          py::arg("powers_db"), py::arg("seed"), py::arg("threads"), py::arg("progress"),
          py::arg("channel_model") = "", py::arg("cm") = 1, py::arg("fixed") = std::vector<Taps>{},
          py::arg("rake") = "all", py::arg("fingers") = 1, py::arg("jitter_rms") = 0.0,
          py::arg("blocks") = py::none());
    m.attr("_link_bits_per_block") = link::bitsPerBlock;
    m.def(
        "_wilson_interval",
        [](long long errors, long long bits) {
            const link::RateInterval interval = link::wilsonInterval(errors, bits);
            return std::pair{interval.low, interval.high};
        },
        py::arg("errors"), py::arg("bits"));
    m.def("_link_ber_random_codes", &linkBerRandomCodes, py::arg("users"), py::arg("ebn0_db"),
          py::arg("modulation"), py::arg("pulses_per_bit"), py::arg("chip_time"),
          py::arg("chips_per_frame"), py::arg("ppm_shift"), py::arg("synchronous"),
          py::arg("tolerance"), py::arg("threads"), py::arg("progress"));
    m.def(
        "_link_ber_gaussian",
        [](int users, double ebn0Db, const std::string& modulation, int pulsesPerBit,
           double frameTime, double ppmShift) {
            return link::gaussianBer(users, ebn0Db, modulationOf(modulation), pulsesPerBit,
                                     frameTime, ppmShift);
        },
        py::arg("users"), py::arg("ebn0_db"), py::arg("modulation"), py::arg("pulses_per_bit"),
        py::arg("frame_time"), py::arg("ppm_shift"));
}

}  // namespace hopsim::python
