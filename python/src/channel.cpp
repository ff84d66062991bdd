// The UWB multipath channels in Python: the realisations of a channel model
// as numpy arrays of taps, and the figures the reports tabulate.  The
// pure-Python part (hopsim/channels.py) draws the seed and wraps the taps.
#include "channel.h"

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "binding.h"

namespace hopsim::python {

namespace {

// The realisations as (delays, gains, arrival): float64 delays, float64 gains
// for a model of real taps (802.15.3a), complex128 for one with phases.
py::list drawChannel(const std::string& modelName, const py::object& cmArgument,
                     const py::object& countArgument, std::uint64_t seed, double distance) {
    // The model, cm and count are converted while the GIL is held, since a refusal raises a Python
    // error; the drawing itself then works on plain C++ values.
    const channel::Model model = channel::modelOf(modelName);
    const int cm = intArgument(cmArgument, "cm");
    const long long count = integer(countArgument, "count");
    std::vector<channel::Realisation> drawn;
    {
        // The scope ends before the first numpy array is made, and the GIL is taken back there
        // even when the drawing throws.
        py::gil_scoped_release released;
        drawn = channel::realisations(model, cm, count, seed, distance);
    }
    // The library's gains are complex for either kind of model, so the model alone decides the
    // dtype, not the values: a phase model whose imaginary parts were all zero would still give
    // complex128.
    const bool real = model == channel::Model::ieee802153a;
    py::list result;
    for (const channel::Realisation& r : drawn) {
        const auto taps = static_cast<py::ssize_t>(r.delays.size());
        py::array_t<double> delays(taps);
        std::copy(r.delays.begin(), r.delays.end(), delays.mutable_data());
        py::object gains;
        if (real) {
            py::array_t<double> values(taps);
            for (py::ssize_t i = 0; i < taps; ++i) {
                values.mutable_data()[i] = r.gains[static_cast<std::size_t>(i)].real();
            }
            gains = values;
        } else {
            py::array_t<std::complex<double>> values(taps);
            std::copy(r.gains.begin(), r.gains.end(), values.mutable_data());
            gains = values;
        }
        // A realisation of 3 taps becomes a tuple of two arrays of length 3 and one Python float.
        result.append(py::make_tuple(delays, gains, r.arrival));
    }
    return result;
}

// Accepts what numpy can convert, lists included. Real gains become complex with a zero imaginary
// part, so the tuples of drawChannel fit here for both kinds of model.
channel::Realisation realisationOf(const py::handle& delays, const py::handle& gains,
                                   double arrival) {
    const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(delays);
    const auto g =
        py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>::ensure(gains);
    // A failed conversion leaves an empty object, which must be caught before ndim is asked of it.
    if (!d || !g || d.ndim() != 1 || g.ndim() != 1) {
        raise(PyExc_ValueError, "a channel realisation's delays and gains are one-dimensional");
    }
    channel::Realisation r;
    // The c_style request above makes the data contiguous, which this plain pointer range needs.
    // The copy leaves the realisation independent of the numpy arrays.
    r.delays.assign(d.data(), d.data() + d.size());
    r.gains.assign(g.data(), g.data() + g.size());
    r.arrival = arrival;
    return r;
}

// The five figures of every realisation, each as an array.
py::tuple channelFigures(const py::list& realisations, double sampleTime) {
    // Every realisation is copied out of its Python objects before the GIL is released, so the
    // loop below reads nothing another Python thread could change.
    std::vector<channel::Realisation> taken;
    for (const py::handle item : realisations) {
        const auto parts = item.cast<py::tuple>();
        taken.push_back(realisationOf(parts[0], parts[1], parts[2].cast<double>()));
    }
    const auto n = static_cast<py::ssize_t>(taken.size());
    // Allocating numpy arrays needs the GIL, so all five are made at full length here and the loop
    // only writes into their memory. Entry i of each belongs to realisation i of the list.
    py::array_t<double> mean(n), rms(n), energy(n);
    py::array_t<std::int64_t> paths10(n), paths85(n);
    {
        py::gil_scoped_release released;
        for (py::ssize_t i = 0; i < n; ++i) {
            const channel::Figures f =
                channel::figures(taken[static_cast<std::size_t>(i)], sampleTime);
            mean.mutable_data()[i] = f.meanExcessDelay;
            rms.mutable_data()[i] = f.rmsDelay;
            paths10.mutable_data()[i] = f.paths10dB;
            paths85.mutable_data()[i] = f.paths85;
            energy.mutable_data()[i] = f.energyDb;
        }
    }
    // The tuple has no names, so its order is what the caller unpacks: three float64 arrays at
    // places 0, 1 and 4, two int64 counts at 2 and 3.
    return py::make_tuple(mean, rms, paths10, paths85, energy);
}

// The samples are complex128 whatever the dtype of the gains, since realisationOf has already made
// them complex. This call keeps the GIL throughout.
py::array_t<std::complex<double>> channelSampled(const py::handle& delays, const py::handle& gains,
                                                 double arrival, double sampleTime) {
    const std::vector<std::complex<double>> h =
        channel::sampled(realisationOf(delays, gains, arrival), sampleTime);
    py::array_t<std::complex<double>> out(static_cast<py::ssize_t>(h.size()));
    std::copy(h.begin(), h.end(), out.mutable_data());
    return out;
}

}  // namespace

void register_channel(py::module_& m) {
    // The binding converts seed to an unsigned 64-bit integer, so a negative seed is a TypeError
    // before drawChannel runs, while cm and count arrive as objects for the strict checks there.
    m.def("_channel", &drawChannel, py::arg("model"), py::arg("cm"), py::arg("count"),
          py::arg("seed"), py::arg("distance"));
    m.def("_channel_figures", &channelFigures, py::arg("realisations"), py::arg("sample_time"));
    m.def("_channel_sampled", &channelSampled, py::arg("delays"), py::arg("gains"),
          py::arg("arrival"), py::arg("sample_time"));
}

}  // namespace hopsim::python
