// The multi-user link in Python: the Monte Carlo of a link's bit errors and
// its Gaussian approximation.  The pure-Python part (hopsim/link.py) checks
// the arguments, draws the seed and turns the counts into rates and
// intervals.
#include "link.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

using hopsim::link::LinkCode;
using hopsim::link::Modulation;

Modulation modulationOf(const std::string& name) {
    if (name == "ppm") return Modulation::ppm;
    if (name == "pam") return Modulation::pam;
    throw py::value_error("modulation is \"ppm\" or \"pam\", not \"" + name + "\"");
}

// The codes as the link reads them, taken while the GIL is held.
std::vector<LinkCode> linkCodesOf(const py::sequence& codes) {
    std::vector<LinkCode> result;
    for (const py::handle code : codes) {
        const auto hops = code.attr("hop_values").cast<std::vector<int>>();
        result.push_back(LinkCode{hops, code.attr("slots").cast<int>()});
    }
    return result;
}

// The errors at every Eb/N0.  The points are simulated one after the other
// on a thread of their own while this thread, without the GIL, wakes every
// 50 ms to report progress and to look for a pending signal (Ctrl-C); when
// either raises, the simulation stops at its next block of bits.
std::vector<long long> linkErrors(const py::sequence& codeSource, const std::vector<double>& ebn0,
                                  const std::string& modulation, int pulsesPerBit, double chipTime,
                                  int chipsPerFrame, double ppmShift, long long bits,
                                  bool synchronous, std::uint64_t seed, int threads,
                                  const py::object& progress) {
    const std::vector<LinkCode> codes = linkCodesOf(codeSource);
    hopsim::link::LinkSettings settings;
    settings.modulation = modulationOf(modulation);
    settings.pulsesPerBit = pulsesPerBit;
    settings.chipTime = chipTime;
    settings.chipsPerFrame = chipsPerFrame;
    settings.ppmShift = ppmShift;
    settings.synchronous = synchronous;

    std::vector<long long> errors(ebn0.size(), 0);
    std::atomic<long long> done{0};
    std::atomic<bool> stop{false};
    std::mutex finishing;
    std::condition_variable finished;
    bool over = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            for (std::size_t point = 0; point < ebn0.size(); ++point) {
                const long long before = static_cast<long long>(point) * bits;
                hopsim::link::LinkControl control;
                control.stop = &stop;
                control.progress = [&](long long now, long long) { done.store(before + now); };
                errors[point] = hopsim::link::simulateLink(codes, ebn0[point], bits, settings, seed,
                                                           threads, control)
                                    .errors;
            }
        } catch (const hopsim::link::Stopped&) {
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(finishing);
        over = true;
        finished.notify_all();
    });
    const long long total = static_cast<long long>(ebn0.size()) * bits;
    try {
        long long reported = -1;
        bool returned = false;
        while (!returned) {
            {
                py::gil_scoped_release released;
                std::unique_lock<std::mutex> lock(finishing);
                returned =
                    finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return over; });
            }
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            const long long now = done.load();
            if (!progress.is_none() && now != reported) {
                progress(now, total);
                reported = now;
            }
        }
    } catch (...) {
        stop.store(true);
        py::gil_scoped_release released;
        worker.join();
        throw;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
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
            return hopsim::link::gaussianBer(users, ebn0Db, modulationOf(modulation), pulsesPerBit,
                                             frameTime, ppmShift);
        },
        py::arg("users"), py::arg("ebn0_db"), py::arg("modulation"), py::arg("pulses_per_bit"),
        py::arg("frame_time"), py::arg("ppm_shift"));
}
