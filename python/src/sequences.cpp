// Chip sequences: the correlator, the Gaussian monocycle and the sampled
// signal of a chip sequence, all the library's.
#include <algorithm>
#include <memory>
#include <vector>

#include "binding.h"
#include "monocycles.h"
#include "signalstxrx.h"
#include "sizes.h"
#include "thsequence.h"

namespace hopsim::python {

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The chips are copied into a new numpy array, so the result stays valid after the sequence is
// destroyed; correlate and signalOf pass sequences that end with the call.
py::array_t<float> arrayOf(const THSequence& sequence) {
    py::array_t<float> chips(sequence.tellLength());
    std::copy(sequence.tellChips(), sequence.tellChips() + sequence.tellLength(),
              chips.mutable_data());
    return chips;
}

// A sequence argument: a one-dimensional array of numbers, at least one chip.
py::array numbersOf(const py::object& values, const char* name) {
    // The dtype is kept as asarray finds it, because correlate picks its precision from it; a list
    // of Python floats arrives as float64.
    const py::array array = py::module_::import("numpy").attr("asarray")(values);
    const char kind = array.dtype().kind();
    // Only floats and signed or unsigned integers pass. The forcecast conversions further on would
    // otherwise turn booleans into numbers and drop the imaginary part of complex values.
    if (kind != 'f' && kind != 'i' && kind != 'u') {
        raise(PyExc_TypeError,
              std::string(name) + " must hold numbers, not " + std::string(py::str(array.dtype())));
    }
    if (array.ndim() != 1) raise(PyExc_ValueError, std::string(name) + " must be one-dimensional");
    if (array.size() < 1)
        raise(PyExc_ValueError, std::string(name) + " must hold at least one chip");
    // Called for its range check alone: sequenceOf narrows the size to int without looking, so its
    // arrays must have come through here.
    toInt(static_cast<long long>(array.size()), name);
    return array;
}

// Whatever the dtype or stride of values, the chips are read from a contiguous float32 array;
// float64 input is rounded to float32 here.
THSequence sequenceOf(const py::array& values) {
    const FloatArray chips = FloatArray::ensure(values);
    return THSequence(static_cast<int>(chips.size()), chips.data(), 0);
}

// Copying into a vector leaves correlate with plain C++ memory to work on while the GIL is
// released.
std::vector<double> doublesOf(const py::array& values) {
    const DoubleArray chips = DoubleArray::ensure(values);
    return std::vector<double>(chips.data(), chips.data() + chips.size());
}

// numpy's order: chip k sums x[n + k - len(y) + 1] * y[n], which is the
// library's product y * x.
py::array correlate(const py::object& xValues, const py::object& yValues) {
    const py::array x = numbersOf(xValues, "x");
    const py::array y = numbersOf(yValues, "y");
    // The length is formed in 64 bits, before any chip is converted: 3 and 2 chips give 4.
    requireInt(static_cast<long long>(x.size()) + y.size() - 1, "the chips of a correlation");
    // One input that is not float32 sends both down the float64 path. The test is on the identity
    // of the dtype object, so a byte-swapped float32 array goes there too.
    const bool singles =
        x.dtype().is(py::dtype::of<float>()) && y.dtype().is(py::dtype::of<float>());
    if (singles) {
        const THSequence a = sequenceOf(x);
        const THSequence b = sequenceOf(y);
        // Declared outside the block because arrayOf creates a Python object and must run after
        // the GIL is taken back.
        std::unique_ptr<THSequence> product;
        {
            py::gil_scoped_release released;
            // The operands are swapped to get numpy's order: x = [1, 2, 3] and y = [0, 1] give [1,
            // 2, 3, 0], with the zero lag 1*0 + 2*1 = 2 at chip 1.
            product = std::make_unique<THSequence>(b * a);
        }
        return arrayOf(*product);
    }
    const std::vector<double> a = doublesOf(x);
    const std::vector<double> b = doublesOf(y);
    std::vector<double> product;
    {
        py::gil_scoped_release released;
        product = correlation(b, a);
    }
    py::array_t<double> result(static_cast<py::ssize_t>(product.size()));
    std::copy(product.begin(), product.end(), result.mutable_data());
    return result;
}

// A pulse as the library samples it; Python sees its samples.
struct Pulse {
    Monocycle monocycle;
    py::array_t<float> samples;
};

std::unique_ptr<Pulse> makePulse(const py::object& samplesArgument, float start, float end) {
    const long long samples = integer(samplesArgument, "samples");
    if (samples < 1) {
        raise(PyExc_ValueError, "samples must be at least 1, not " + std::to_string(samples));
    }
    // Both copies of the samples, the monocycle's and the array's, are counted before either is
    // allocated: 1000 samples need 2 * 4000 bytes.
    MemoryNeeds("a pulse of " + std::to_string(samples) + " samples")
        .array<float>(countOf(samples), "monocycle")
        .array<float>(countOf(samples), "samples")
        .require();
    auto pulse =
        std::unique_ptr<Pulse>(new Pulse{Monocycle(toInt(samples, "samples"), start, end), {}});
    pulse->samples = arrayOf(pulse->monocycle.giveSequence());
    // Locked only after arrayOf has filled it. Every read of the samples property hands out this
    // same array, and a write to it would part it from the monocycle that signalOf uses.
    pulse->samples.attr("setflags")(py::arg("write") = false);
    return pulse;
}

py::array_t<float> signalOf(const py::object& chipValues, const Pulse& pulse) {
    const py::array chips = numbersOf(chipValues, "chips");
    // The signal is built by appending blocks: up to twice its size at once.
    const long long samples =
        static_cast<long long>(chips.size()) * pulse.monocycle.tellSamplesNum();
    // The product is taken in 64 bits so that the check sees its true value: 100000 chips of 50000
    // samples make 5000000000, beyond int.
    requireInt(samples, "the samples of a signal");
    MemoryNeeds("a signal of " + std::to_string(samples) + " samples")
        .array<float>(sizeProduct(countOf(samples), 2), "signal while it is appended")
        .array<float>(countOf(samples), "samples")
        .require();
    const THSequence sequence = sequenceOf(chips);
    // The unique_ptr owns the signal generateSignal returns and frees it once copied, or if
    // arrayOf throws.
    const std::unique_ptr<THSequence> result(generateSignal(sequence, pulse.monocycle));
    return arrayOf(*result);
}

}  // namespace

void register_sequences(py::module_& m) {
    m.def("correlate", &correlate, py::arg("x"), py::arg("y"),
          R"(The full cross-correlation of two chip sequences, in numpy's order.

Equal to np.correlate(x, y, mode="full"): len(x) + len(y) - 1 chips, chip k
summing x[n + k - len(y) + 1] * y[n] over the n where both indices lie
inside, in ascending n; chip len(y) - 1 is the zero lag.  Two float32
sequences are correlated in float32 as the console program does (each
product in extended precision, the sum rounded to float32 after every
addition); any other input is computed and returned in float64.)");

    // Registered before the functions that use it, since pybind11 writes their signatures when
    // they are defined and needs the Python name by then.
    py::class_<Pulse>(m, "Monocycle", R"(A Gaussian monocycle, sampled; made by :func:`monocycle`.

``len(pulse)`` is its number of samples and ``np.asarray(pulse)`` gives them.
)")
        .def_property_readonly(
            "samples", [](const Pulse& pulse) { return pulse.samples; },
            "The samples (read-only float32), sample 0 first.")
        .def(
            "__len__", [](const Pulse& pulse) { return pulse.monocycle.tellSamplesNum(); },
            "The number of samples.")
        .def(
            "__array__",
            [](const Pulse& pulse, const py::object& dtype, const py::object&) {
                // With dtype None this is the shared read-only array itself; a different dtype
                // gives a converted one.
                return py::module_::import("numpy").attr("asarray")(pulse.samples, dtype);
            },
            py::arg("dtype") = py::none(), py::arg("copy") = py::none(),
            "The samples as a numpy array (of dtype, if given).");
    // The package hands the class out as its own: in reprs and the documentation.
    m.attr("Monocycle").attr("__module__") = "hopsim";
    m.def("monocycle", &makePulse, py::arg("samples"), py::arg("start"), py::arg("end"),
          R"(The Gaussian monocycle (1 - 4 pi (x/tau)^2) exp(-2 pi (x/tau)^2), tau = 0.2877,
sampled at the midpoints of `samples` equal slices of [start, end].  Returns a
Monocycle; np.asarray(pulse) or pulse.samples gives the float32 samples.)");
    m.def("signal", &signalOf, py::arg("chips"), py::arg("pulse"),
          R"(The sampled signal of a chip sequence: block i of len(pulse) samples is the pulse
scaled by chips[i], or silence for a zero chip (float32, len(chips) * len(pulse)).)");
}

}  // namespace hopsim::python
