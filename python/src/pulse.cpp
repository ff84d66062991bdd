// The pulse shapes in Python: the Gaussian derivatives of any order, their
// correlations and spectra in closed form, and the FCC's indoor mask.  The
// pure-Python part (hopsim/pulses.py) documents them and adds the names.
#include <pybind11/numpy.h>

#include <string>
#include <vector>

#include "binding.h"
#include "gaussianpulse.h"

namespace hopsim::python {

namespace {

using Values = py::array_t<double, py::array::c_style | py::array::forcecast>;

// f of every value, in an array of the values' shape (a 0-d array for a number).
template <class F>
py::array_t<double> mapped(const Values& x, F f) {
    // The shape vector runs over the input's own dimensions, so a 2×3 input gives a 2×3 result. A
    // plain number arrives with ndim() 0, which leaves the vector empty and makes a 0-d array of
    // size 1, and the loop below then runs once. An empty input has size 0 and calls f not at all.
    py::array_t<double> out(std::vector<py::ssize_t>(x.shape(), x.shape() + x.ndim()));
    // Values asks for C order, so numpy input that is strided or transposed comes in as a
    // contiguous copy. One flat index therefore meets the same element in both buffers: in a 2×3
    // array, i = 4 is row 1, column 1 on either side.
    const double* in = x.data();
    double* to = out.mutable_data();
    for (py::ssize_t i = 0; i < x.size(); ++i) to[i] = f(in[i]);
    return out;
}

}  // namespace

void register_pulse(py::module_& m) {
    using pulse::GaussianPulse;
    py::class_<GaussianPulse>(
        m, "GaussianPulse", R"(A derivative of the Gaussian: scale × dⁿ/dtⁿ exp(-2π(t/τ)²), t in ns.

``GaussianPulse(order, tau)`` is the derivative of that order (0 ... 40) of unit energy;
``GaussianPulse.monocycle()`` the program's monocycle (1 - 4π(t/τ)²) exp(-2π(t/τ)²) with
τ = 0.2877 ns, of peak 1; ``GaussianPulse.fcc()`` the fifth derivative with τ = 0.185 ns, whose
spectrum stays under the FCC's indoor mask.  ``pulse(t)`` is its waveform at times t (ns);
``energy_spectrum(f)`` its energy spectrum ``|P(f)|²`` at f (GHz); ``masked_spectrum_dbm(f)`` its power spectral
density in dBm/MHz when sent with the most power the mask allows at the spectrum's peak;
``meets_fcc_indoor_mask()`` whether that density stays under the mask; ``energy``,
``peak_frequency`` (GHz), ``order``, ``tau`` and ``scale`` describe it.  A ValueError refuses an
order outside 0 ... 40 or a τ that is not positive.
)")
        .def(py::init([](const py::object& order, double tau) {
                 // The order comes as a bare Python object so that intArgument converts it and can
                 // name it in a refusal; tau is left to pybind11's own conversion to double.
                 return GaussianPulse(intArgument(order, "order"), tau);
             }),
             py::arg("order"), py::arg("tau"))
        .def_static("monocycle", &GaussianPulse::monocycle)
        .def_static("fcc", &pulse::fccPulse)
        .def_property_readonly("order", &GaussianPulse::order)
        .def_property_readonly("tau", &GaussianPulse::tau)
        .def_property_readonly("scale", &GaussianPulse::scale)
        .def_property_readonly("energy", &GaussianPulse::energy)
        .def_property_readonly("peak_frequency", &GaussianPulse::peakFrequency)
        .def(
            "__call__",
            [](const GaussianPulse& p, const Values& t) {
                // The lambda holds p by reference, which is enough because mapped finishes its
                // loop before it returns and keeps nothing of f.
                return mapped(t, [&](double x) { return p(x); });
            },
            py::arg("t"))
        .def(
            "energy_spectrum",
            [](const GaussianPulse& p, const Values& f) {
                return mapped(f, [&](double x) { return p.energySpectrum(x); });
            },
            py::arg("f"))
        .def(
            "masked_spectrum_dbm",
            [](const GaussianPulse& p, const Values& f) {
                return mapped(f, [&](double x) { return pulse::maskedSpectrumDbm(p, x); });
            },
            py::arg("f"))
        .def("meets_fcc_indoor_mask", &pulse::meetsFccIndoorMask)
        .def("__repr__", [](const GaussianPulse& p) {
            // Python's own float repr gives tau in the shortest form that reads back as the same
            // double: 0.185, where std::to_string would give 0.185000. The scale is left out, so
            // pulses that differ only in scale print alike.
            return "GaussianPulse(order=" + std::to_string(p.order()) +
                   ", tau=" + py::repr(py::float_(p.tau())).cast<std::string>() + ")";
        });
    m.def(
        "_pulse_correlation",
        [](const GaussianPulse& p, const GaussianPulse& q, const Values& s) {
            // Only the shifts s are an array; the pair p and q stays fixed, and the result has the
            // shape of s.
            return mapped(s, [&](double x) { return pulse::correlation(p, q, x); });
        },
        py::arg("p"), py::arg("q"), py::arg("s"));
    // The mask depends on the frequency alone, so the library function itself goes to mapped as f,
    // with no pulse to capture.
    m.def(
        "_fcc_indoor_mask", [](const Values& f) { return mapped(f, pulse::fccIndoorMaskDbm); },
        py::arg("f"));
}

}  // namespace hopsim::python
