// The multi-user link in Python: the Monte Carlo of a link's bit errors and
// its Gaussian approximation.  The pure-Python part (hopsim/link.py) checks
// the arguments, draws the seed and turns the counts into rates and
// intervals.
#include "link.h"

#include <omp.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "binding.h"
#include "link.h"

namespace hopsim::python {

namespace {

using link::Modulation;

Modulation modulationOf(const std::string& name) {
    if (name == "ppm") return Modulation::ppm;
    if (name == "pam") return Modulation::pam;
    throw py::value_error("modulation is \"ppm\" or \"pam\", not \"" + name + "\"");
}

// The errors at every Eb/N0, the points simulated one after the other while
// this thread waits without the GIL (Ctrl-C and a raising progress stop the
// simulation at its next block of bits).  None is every core; more threads
// than cores are as many as the cores.
std::vector<long long> linkErrors(const py::object& codeSource, const std::vector<double>& ebn0,
                                  const std::string& modulation, int pulsesPerBit, double chipTime,
                                  int chipsPerFrame, double ppmShift, long long bits,
                                  bool synchronous, std::uint64_t seed,
                                  const py::object& threadsArgument, const py::object& progress) {
    const CodeList codes(codeSource, "codes");
    const int cores = omp_get_num_procs();
    int threads = cores;
    if (!threadsArgument.is_none()) {
        const long long asked = integer(threadsArgument, "threads");
        if (asked < 1) {
            raise(PyExc_ValueError, "threads must be at least 1, not " + std::to_string(asked));
        }
        threads = static_cast<int>(std::min<long long>(asked, cores));
    }
    link::LinkSettings settings;
    settings.modulation = modulationOf(modulation);
    settings.pulsesPerBit = pulsesPerBit;
    settings.chipTime = chipTime;
    settings.chipsPerFrame = chipsPerFrame;
    settings.ppmShift = ppmShift;
    settings.synchronous = synchronous;

    std::vector<long long> errors(ebn0.size(), 0);
    std::atomic<long long> done{0};
    std::atomic<bool> stop{false};
    const long long total = static_cast<long long>(ebn0.size()) * bits;
    long long reported = -1;
    runInterruptibly(
        [&] {
            for (std::size_t point = 0; point < ebn0.size(); ++point) {
                const long long before = static_cast<long long>(point) * bits;
                link::LinkControl control;
                control.stop = &stop;
                control.progress = [&](long long now, long long) { done.store(before + now); };
                try {
                    errors[point] = link::simulateLink(codes.codes, ebn0[point], bits, settings,
                                                       seed, threads, control)
                                        .errors;
                } catch (const link::Stopped&) {
                    throw Stopped{};
                }
            }
        },
        stop,
        [&] {
            const long long now = done.load();
            if (!progress.is_none() && now != reported) {
                progress(now, total);
                reported = now;
            }
        });
    return errors;
}

}  // namespace

void register_link(py::module_& m) {
    m.def("_link_errors", &linkErrors, py::arg("codes"), py::arg("ebn0_db"), py::arg("modulation"),
          py::arg("pulses_per_bit"), py::arg("chip_time"), py::arg("chips_per_frame"),
          py::arg("ppm_shift"), py::arg("bits"), py::arg("synchronous"), py::arg("seed"),
          py::arg("threads"), py::arg("progress"));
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
