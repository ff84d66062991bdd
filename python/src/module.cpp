// The compiled part of the Python package: codes, hit matrices, hit figures,
// the pair table through the parallel engine, chip sequences and pulses.  It
// converts between numpy and the library and adds nothing the library lacks;
// the pure-Python part (hopsim/__init__.py) builds the rest on top of it.
#include <omp.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "failure.h"
#include "hitkernel.h"
#include "hitmatrix.h"
#include "hopcode.h"
#include "monocycles.h"
#include "pairstats.h"
#include "signalstxrx.h"
#include "thsequence.h"
#include "trace.h"

namespace py = pybind11;

// The code search (search.cpp).
void register_search(py::module_& m);

namespace {

// Hop values as Python hands them in: any integer sequence, one per column.
using HopArray = py::array_t<long long, py::array::c_style | py::array::forcecast>;

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// A Python int the library takes as an int: outside the int range it is an
// OverflowError, never a wrapped number.
int toInt(long long value, const char* what) {
    if (value < INT_MIN || value > INT_MAX) {
        raise(PyExc_OverflowError,
              std::string(what) + " " + std::to_string(value) + " is outside the int range");
    }
    return static_cast<int>(value);
}

// A code as Python holds it: the base part of a code of any family, every
// column without a pulse stored as -1.  Never changed after construction.
class Code : public HopCode {
public:
    Code(int period, int slots, int family, int index, const long long* hops)
        : HopCode(period, slots) {
        this->family = family;
        familyIndex = index;
        for (int c = 0; c < period; ++c) {
            if (hops[c] >= 0 && hops[c] < slots) hopValues[c] = static_cast<int>(hops[c]);
        }
    }

    explicit Code(const HopCode& source) : HopCode(source.tellPeriod(), source.tellHops()) {
        family = source.tellFamily();
        familyIndex = source.tellFamilyIndex();
        const int* hops = source.tellHopValues();
        for (int c = 0; c < np; ++c) {
            if (hops[c] >= 0 && hops[c] < nh) hopValues[c] = hops[c];
        }
    }
};

using CodePointer = std::unique_ptr<Code>;

// The sizes the hit kernel works with: at least one column and one slot, and
// fewer slots than its bound.
void requireSize(long long period, long long slots) {
    if (period < 1 || slots < 1) {
        raise(PyExc_ValueError, "a code needs at least one column and one hop slot (period " +
                                    std::to_string(period) + ", slots " + std::to_string(slots) +
                                    ")");
    }
    if (slots >= hopsim::hitkernel::mostRows) {
        raise(PyExc_ValueError,
              "a code has fewer than 2^29 hop slots, not " + std::to_string(slots));
    }
}

// Builds a code of a family, keeps its base part and releases the family
// object as the class it was built as.
template <class Family, class... Arguments>
CodePointer familyCode(Arguments... arguments) {
    const Family built(arguments...);
    requireSize(built.tellPeriod(), built.tellHops());
    return std::make_unique<Code>(built);
}

// A code of an extended family: multiplicity blocks of the base period.
template <class Family>
CodePointer extendedCode(long long multiplicity, long long period, long long index) {
    return familyCode<Family>(toInt(multiplicity, "the multiplicity"), toInt(period, "the period"),
                              toInt(index, "the index"));
}

CodePointer codeFromValues(const HopArray& hops, long long slots, int family, long long index) {
    if (hops.ndim() != 1) raise(PyExc_ValueError, "hop values must be a one-dimensional sequence");
    const int np = toInt(static_cast<long long>(hops.shape(0)), "the period");
    const int nh = toInt(slots, "the number of slots");
    requireSize(np, nh);
    return std::make_unique<Code>(np, nh, family, toInt(index, "the index"), hops.data());
}

// The pseudo-random constructors draw from the library's generator; a seeded
// run hands them the values numpy drew instead, one per column.
thread_local const std::int64_t* drawnValues = nullptr;
thread_local std::size_t drawnLeft = 0;

int nextDrawn() {
    if (drawnLeft == 0) return 0;  // never reached: one value is drawn per column
    --drawnLeft;
    return static_cast<int>(*drawnValues++);
}

template <class Family>
CodePointer pseudoRandomCode(long long period, long long slots, const py::object& draws) {
    const int np = toInt(period, "the period");
    const int nh = toInt(slots, "the number of slots");
    requireSize(np, nh);
    if (draws.is_none()) return familyCode<Family>(np, nh);
    const auto values =
        py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(draws);
    if (!values || values.ndim() != 1 || values.shape(0) != period) {
        raise(PyExc_ValueError, "the draws must be one value per column");
    }
    const hopsim::RandomSource kept = hopsim::randomSource;
    drawnValues = values.data();
    drawnLeft = static_cast<std::size_t>(period);
    hopsim::randomSource = nextDrawn;
    try {
        CodePointer code = familyCode<Family>(np, nh);
        hopsim::randomSource = kept;
        return code;
    } catch (...) {
        hopsim::randomSource = kept;
        throw;
    }
}

// A read-only array over memory that `owner` keeps alive.
template <class T>
py::array_t<T> readOnlyView(const T* data, std::vector<py::ssize_t> shape, py::handle owner) {
    py::array_t<T> view(shape, data, owner);
    view.attr("setflags")(py::arg("write") = false);
    return view;
}

py::array_t<float> arrayOf(const THSequence& sequence) {
    py::array_t<float> chips(sequence.tellLength());
    std::copy(sequence.tellChips(), sequence.tellChips() + sequence.tellLength(),
              chips.mutable_data());
    return chips;
}

THSequence sequenceOf(const py::array_t<float, py::array::c_style | py::array::forcecast>& values,
                      const char* what) {
    if (values.ndim() != 1) raise(PyExc_ValueError, std::string(what) + " must be one-dimensional");
    const int length = toInt(static_cast<long long>(values.shape(0)), "the length");
    if (length < 1) raise(PyExc_ValueError, std::string(what) + " must hold at least one chip");
    return THSequence(length, values.data(), 0);
}

// Codes held for a call that runs without the GIL: the list keeps them alive
// whatever another thread does to the caller's sequence.
struct CodeList {
    py::list keep;
    std::vector<const HopCode*> codes;

    explicit CodeList(const py::object& source) {
        if (source.is_none()) return;
        for (const py::handle item : py::iter(source)) {
            keep.append(item);
            codes.push_back(item.cast<const Code*>());
        }
    }
};

// The named tuples of the figures, made at import.
py::handle hitStatsType;
py::handle hitTableType;

py::object figuresTuple(const hopsim::hitkernel::HitFigures& figures) {
    return hitStatsType(figures.maximum, figures.subMaximum, figures.mean());
}

// Long work runs without the GIL, short work does not pay for releasing it.
bool worthReleasing(const HopCode& a, const HopCode& b) {
    return static_cast<long long>(a.tellPeriod()) * b.tellPeriod() >= 4096;
}

// The counts of one horizontal shift are one column of the matrix: the
// matrix is laid out column by column (Fortran order), so that the kernel
// writes each shift's counts next to each other, and a long matrix is cut
// into ranges of shifts that the cores fill side by side.
py::array hitMatrix(const Code& a, const Code& b) {
    const int npA = a.tellPeriod();
    const int npB = b.tellPeriod();
    const py::ssize_t rows = static_cast<py::ssize_t>(a.tellHops()) + b.tellHops() - 1;
    const int columns = npA + npB - 1;
    py::array_t<std::int32_t, py::array::f_style> matrix({rows, static_cast<py::ssize_t>(columns)});
    std::int32_t* cells = matrix.mutable_data();
    const long long pulsePairs = static_cast<long long>(npA) * npB;
    const int ranges = static_cast<int>(std::min<long long>(
        {static_cast<long long>(omp_get_max_threads()), pulsePairs / (1 << 15) + 1, columns}));
    std::exception_ptr failure;
    auto fill = [&](int range) {
        const int first = static_cast<int>(static_cast<long long>(columns) * range / ranges);
        const int end = static_cast<int>(static_cast<long long>(columns) * (range + 1) / ranges);
        std::fill(cells + first * rows, cells + end * rows, 0);
        hopsim::hitkernel::walkHits<true>(
            a, b, first + 1 - npB, end - npB,
            [&](int h, int row, int hits) { cells[(h + npB - 1) * rows + row] = hits; });
    };
    if (ranges == 1) {
        fill(0);
        return matrix;
    }
    {
        // OpenMP's threads, kept from call to call, rather than the engine's
        // loop, which starts threads of its own: a matrix of two codes of
        // period 490 takes a third of a millisecond, what a few thread starts
        // cost already.
        py::gil_scoped_release released;
#pragma omp parallel for schedule(static, 1) num_threads(ranges)
        for (int range = 0; range < ranges; ++range) {
            try {
                fill(range);
            } catch (...) {
#pragma omp critical(hopsimMatrixFailure)
                failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
    return matrix;
}

py::object hitStats(const Code& a, const Code& b) {
    hopsim::hitkernel::HitFigures figures;
    if (worthReleasing(a, b)) {
        py::gil_scoped_release released;
        figures = hopsim::hitkernel::figuresOf(a, b);
    } else {
        figures = hopsim::hitkernel::figuresOf(a, b);
    }
    return figuresTuple(figures);
}

// The hit figures of a pair, as the engine's hit kind computes them, except
// that a table being stopped throws from its next piece: the engine then
// stops its threads and hands the exception to its caller.
struct StoppableHits {
    struct Stopped {};
    using Figures = hopsim::HitKind::Figures;

    const hopsim::HitKind& hits;
    const std::atomic<bool>& stop;

    hopsim::PairWork workOf(int i, int j) const { return hits.workOf(i, j); }
    Figures compute(const hopsim::PairPiece& piece) const {
        if (stop.load(std::memory_order_relaxed)) throw Stopped{};
        return hits.compute(piece);
    }
    void merge(Figures& into, const Figures& part) const { hits.merge(into, part); }
};

// The figures of every pair of two code lists.  The engine runs on a thread
// of its own while the calling thread, without the GIL, wakes a few times a
// second to report progress and to look for a pending signal (Ctrl-C); when
// either raises, the engine stops after the pieces its threads hold.
py::object hitTable(const py::object& rowSource, const py::object& columnSource, int threads,
                    const py::object& progress) {
    if (threads < 1) raise(PyExc_ValueError, "threads must be at least 1");
    const bool autoTable = columnSource.is_none();
    const CodeList rowList(rowSource);
    const CodeList columnList(autoTable ? py::none() : columnSource);
    const std::vector<const HopCode*>& rowCodes = rowList.codes;
    const std::vector<const HopCode*>& columnCodes = autoTable ? rowList.codes : columnList.codes;
    const py::ssize_t rows = static_cast<py::ssize_t>(rowCodes.size());
    const py::ssize_t columns = static_cast<py::ssize_t>(columnCodes.size());

    py::array_t<std::int32_t> maxima({rows, columns});
    py::array_t<std::int32_t> subMaxima({rows, columns});
    py::array_t<double> means({rows, columns});
    std::int32_t* maximum = maxima.mutable_data();
    std::int32_t* subMaximum = subMaxima.mutable_data();
    double* mean = means.mutable_data();
    const long long pairs = static_cast<long long>(rows) * columns;

    std::atomic<long long> done{0};
    std::atomic<bool> stop{false};
    std::mutex finishing;
    std::condition_variable finished;
    bool over = false;
    std::exception_ptr failure;

    std::thread engine([&] {
        try {
            omp_set_num_threads(threads);
            const hopsim::HitKind hits{rowCodes, columnCodes};
            const StoppableHits kind{hits, stop};
            const hopsim::PairPlan plan(hopsim::classesOf(rowCodes, columnCodes),
                                        hopsim::HitKind::symmetries,
                                        [&](int i, int j) { return hits.workOf(i, j); });
            hopsim::everyPair(kind, plan, [&](int i, int j, const StoppableHits::Figures& figures) {
                const py::ssize_t at = static_cast<py::ssize_t>(i) * columns + j;
                maximum[at] = figures.maximum;
                subMaximum[at] = figures.subMaximum;
                mean[at] = figures.mean();
                done.fetch_add(1, std::memory_order_relaxed);
            });
        } catch (const StoppableHits::Stopped&) {
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(finishing);
        over = true;
        finished.notify_all();
    });

    // Waits a while without the GIL; true once the engine has returned.
    auto waitAWhile = [&] {
        py::gil_scoped_release released;
        std::unique_lock<std::mutex> lock(finishing);
        return finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return over; });
    };
    try {
        long long reported = -1;
        for (;;) {
            const bool returned = waitAWhile();
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            const long long now = done.load(std::memory_order_relaxed);
            if (!progress.is_none() && now != reported) {
                progress(now, pairs);
                reported = now;
            }
            if (returned) break;
        }
    } catch (...) {
        stop.store(true);
        py::gil_scoped_release released;
        engine.join();
        throw;
    }
    engine.join();
    if (failure) std::rethrow_exception(failure);
    return hitTableType(maxima, subMaxima, means);
}

// A pulse as the library samples it; Python sees its samples.
struct Pulse {
    Monocycle monocycle;
    py::array_t<float> samples;
};

std::unique_ptr<Pulse> makePulse(long long samples, float start, float end) {
    if (samples < 1) raise(PyExc_ValueError, "a pulse needs at least one sample");
    auto pulse = std::unique_ptr<Pulse>(
        new Pulse{Monocycle(toInt(samples, "the number of samples"), start, end), {}});
    pulse->samples = arrayOf(pulse->monocycle.giveSequence());
    pulse->samples.attr("setflags")(py::arg("write") = false);
    return pulse;
}

void translateFailures(std::exception_ptr thrown) {
    try {
        if (thrown) std::rethrow_exception(thrown);
    } catch (const hopsim::Failure& failure) {
        // A size the run cannot hold is exhausted memory, a number the
        // library cannot hold in an int an overflow; every other violated
        // condition or refusal is a wrong value.
        if (failure.kind() == hopsim::Failure::Kind::unaffordable) {
            PyErr_SetString(PyExc_MemoryError, failure.what());
            return;
        }
        const bool overflow = failure.condition().find("int range") != std::string::npos;
        PyErr_SetString(overflow ? PyExc_OverflowError : PyExc_ValueError, failure.what());
    } catch (const std::length_error& failure) {
        PyErr_SetString(PyExc_MemoryError, failure.what());
    }
}

// A named tuple (maximum, submaximum, mean) of the package, kept to the end
// of the process.
py::handle figuresType(py::module_& m, const char* name, const char* doc) {
    py::object type =
        py::module_::import("collections").attr("namedtuple")(name, "maximum submaximum mean");
    type.attr("__doc__") = doc;
    type.attr("__module__") = "hopsim";
    m.attr(name) = type;
    return type.release();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of hopsim: codes, hits, the pair table, sequences and pulses.";
    // Nothing prints trace lines unless asked.
    hopsim::setTraceOut(nullptr);
    py::register_exception_translator(translateFailures);

    hitStatsType = figuresType(
        m, "HitStats",
        "The three figures of a pair of codes: the largest hit count over every shift (the zero "
        "shift included), the largest count strictly below it (0 if none), and the mean of the "
        "non-zero counts (0.0 if none).");
    hitTableType = figuresType(
        m, "HitTable",
        "The figures of every pair of two code lists: maximum and submaximum (int32) and mean "
        "(float64), each of shape (rows, columns); entry [i, j] is row code i against column "
        "code j.");

    py::class_<Code>(m, "Code", R"(An immutable time-hopping code.

A code of period np and `slots` hop slots has np columns (time frames); each
column occupies at most one hop slot (row), 0 being the lowest.

Code(hops, slots) builds any code from its hop values, one per column: a
value from 0 to slots - 1 is the occupied slot, -1 or any value outside the
slots is a column without a pulse (stored as -1).  The family constructors
(hcc, pn, pnf, hccx, hccsx) and the classic constructions return Codes too.

Two codes are equal when they have the same period, slots and hop values;
family and index are labels that do not take part.)")
        .def(py::init([](const HopArray& hops, long long slots) {
                 return codeFromValues(hops, slots, 0, 0);
             }),
             py::arg("hops"), py::arg("slots"),
             "The code of these hop values, one per column, and this number of hop slots; a "
             "value outside 0 ... slots - 1 is a column without a pulse.")
        .def_property_readonly(
            "hop_values",
            [](py::object self) {
                const Code& code = self.cast<const Code&>();
                return readOnlyView<int>(code.tellHopValues(), {code.tellPeriod()}, self);
            },
            "The hop value of every column (read-only int32), -1 where there is no pulse.")
        .def_property_readonly("period", &Code::tellPeriod, "The number of columns (time frames).")
        .def_property_readonly("slots", &Code::tellHops, "The number of hop slots (rows).")
        .def_property_readonly("_family_id", &Code::tellFamily)
        .def_property_readonly("index", &Code::tellFamilyIndex,
                               "The index of the code in its family (the parameter a of the "
                               "hyperbolic congruence families); 0 otherwise.")
        .def(
            "grid",
            [](const Code& code) {
                const int np = code.tellPeriod();
                const int nh = code.tellHops();
                py::array_t<std::uint8_t> grid(
                    {static_cast<py::ssize_t>(nh), static_cast<py::ssize_t>(np)});
                std::uint8_t* cells = grid.mutable_data();
                std::fill(cells, cells + static_cast<py::ssize_t>(nh) * np, 0);
                const int* hops = code.tellHopValues();
                for (int c = 0; c < np; ++c) {
                    if (hops[c] >= 0) cells[static_cast<py::ssize_t>(hops[c]) * np + c] = 1;
                }
                return grid;
            },
            "The code as a 0/1 uint8 array of shape (slots, period): grid[slot, column] is 1 "
            "where the column occupies the slot.  Row 0 is the lowest slot (the console prints "
            "it last).")
        .def(
            "chips",
            [](const Code& code) {
                const std::unique_ptr<THSequence> sequence(code.giveTHSequence());
                return arrayOf(*sequence);
            },
            "The chip sequence (float32) of period * slots chips: frame c holds slots chips, "
            "chip c * slots + hop is 1 for every pulse, all other chips 0.")
        .def(py::pickle(
            [](const Code& code) {
                std::vector<long long> hops(code.tellHopValues(),
                                            code.tellHopValues() + code.tellPeriod());
                return py::make_tuple(hops, code.tellHops(), code.tellFamily(),
                                      code.tellFamilyIndex());
            },
            [](const py::tuple& state) {
                return codeFromValues(HopArray::ensure(state[0]), state[1].cast<long long>(),
                                      state[2].cast<int>(), state[3].cast<long long>());
            }));

    m.def(
        "_with_labels",
        [](const HopArray& hops, long long slots, int family, long long index) {
            return codeFromValues(hops, slots, family, index);
        },
        py::arg("hops"), py::arg("slots"), py::arg("family"), py::arg("index"));

    m.def(
        "hcc",
        [](long long period, long long index) {
            return familyCode<HyperHopCode>(toInt(period, "the period"), toInt(index, "the index"));
        },
        py::arg("period"), py::arg("index"));
    m.def("hccx", &extendedCode<HyperExtHopCode>, py::arg("multiplicity"), py::arg("period"),
          py::arg("index"));
    m.def("hccsx", &extendedCode<HyperSExtHopCode>, py::arg("multiplicity"), py::arg("period"),
          py::arg("index"));
    m.def("pn", &pseudoRandomCode<PNHopCode>, py::arg("period"), py::arg("slots"),
          py::arg("draws"));
    m.def("pnf", &pseudoRandomCode<PNFullHopCode>, py::arg("period"), py::arg("slots"),
          py::arg("draws"));

    m.def("hit_matrix", &hitMatrix, py::arg("a"), py::arg("b"),
          R"(The hits of code b against code a under every relative shift.

An int32 array of shape (a.slots + b.slots - 1, a.period + b.period - 1):
m[v + b.slots - 1, h + b.period - 1] counts the columns c and slots r at which
a occupies (r, c) and b occupies (r - v, c - h), that is b moved h frames
later and v slots higher.  The zero shift is m[b.slots - 1, b.period - 1];
shifts never wrap around.  hopsim.shifts(a, b) gives both axes.  The array
is in Fortran order (the counts of one horizontal shift lie together); a
long matrix is filled on every core without the GIL.)");
    m.def("hit_stats", &hitStats, py::arg("a"), py::arg("b"),
          R"(The three figures of hit_matrix(a, b) as HitStats(maximum, submaximum, mean),
computed without building the matrix: the largest count (zero shift
included), the largest count strictly below it (0 if none), and the mean of
the non-zero counts (0.0 if none).)");
    m.def("hit_table", &hitTable, py::arg("rows"), py::arg("columns"), py::arg("threads"),
          py::arg("progress"));

    m.def(
        "correlate",
        [](const py::array_t<float, py::array::c_style | py::array::forcecast>& x,
           const py::array_t<float, py::array::c_style | py::array::forcecast>& y) {
            const THSequence a = sequenceOf(x, "x");
            const THSequence b = sequenceOf(y, "y");
            std::unique_ptr<THSequence> product;
            {
                py::gil_scoped_release released;
                product = std::make_unique<THSequence>(a * b);
            }
            return arrayOf(*product);
        },
        py::arg("x"), py::arg("y"),
        R"(The full cross-correlation of two chip sequences (float32 in, float32 out).

The result has len(x) + len(y) - 1 chips: chip k sums x[j] * y[j + k - len(x) + 1]
over the j where both indices lie inside, in ascending j, each product formed
in extended precision and the sum rounded to float32 after every addition
(the floats of the console program).  Chip len(x) - 1 is the zero lag.)");

    py::class_<Pulse>(m, "Monocycle", R"(A Gaussian monocycle sampled at the midpoints of
`samples` equal slices of [start, end].  np.asarray(pulse) gives its samples.)")
        .def_property_readonly(
            "samples", [](const Pulse& pulse) { return pulse.samples; },
            "The samples (read-only float32), sample 0 first.")
        .def(
            "__len__", [](const Pulse& pulse) { return pulse.monocycle.tellSamplesNum(); },
            "The number of samples.")
        .def(
            "__array__",
            [](const Pulse& pulse, const py::object& dtype) {
                return py::module_::import("numpy").attr("asarray")(pulse.samples, dtype);
            },
            py::arg("dtype") = py::none(), "The samples as a numpy array (of dtype, if given).");
    m.def("monocycle", &makePulse, py::arg("samples"), py::arg("start"), py::arg("end"),
          R"(The Gaussian monocycle (1 - 4 pi (x/tau)^2) exp(-2 pi (x/tau)^2), tau = 0.2877,
sampled at the midpoints of `samples` equal slices of [start, end].  Returns a
Monocycle; np.asarray(pulse) or pulse.samples gives the float32 samples.)");
    m.def(
        "signal",
        [](const py::array_t<float, py::array::c_style | py::array::forcecast>& chips,
           const Pulse& pulse) {
            const THSequence sequence = sequenceOf(chips, "chips");
            const std::unique_ptr<THSequence> result(generateSignal(sequence, pulse.monocycle));
            return arrayOf(*result);
        },
        py::arg("chips"), py::arg("pulse"),
        R"(The sampled signal of a chip sequence: block i of len(pulse) samples is the pulse
scaled by chips[i], or silence for a zero chip (float32, len(chips) * len(pulse)).)");

    m.def(
        "set_trace", [](bool enabled) { hopsim::setTraceOut(enabled ? &std::cout : nullptr); },
        py::arg("enabled"),
        "Writes the library's trace lines (constructors, destructors) on the process's "
        "standard output when enabled; they are silenced when the module is imported.");
    m.attr("swept_primes") =
        std::vector<int>(hopsim::sweptPrimes.begin(), hopsim::sweptPrimes.end());
    m.def(
        "cores", [] { return omp_get_num_procs(); },
        "The number of cores a table uses by default.");
    register_search(m);
}
