// The compiled part of the Python package: one register function per concept
// (codes, hits, tables, sequences), each a thin layer over the library that
// converts between numpy and it; the pure-Python part (hopsim/__init__.py)
// builds the rest on top of it.
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "binding.h"
#include "failure.h"
#include "trace.h"

namespace py = pybind11;

namespace {

// The Python exception of each kind of failure: a size the run cannot hold
// is exhausted memory, a number beyond the int range an overflow, a file
// that cannot be read an OSError, a stop (asked for only when the caller
// interrupts) KeyboardInterrupt, every other violated condition or refusal
// a wrong value.
PyObject* exceptionOf(hopsim::Failure::Kind kind) {
    using Kind = hopsim::Failure::Kind;
    switch (kind) {
    case Kind::unaffordable:
        return PyExc_MemoryError;
    case Kind::beyondRange:
        return PyExc_OverflowError;
    case Kind::unreadableFile:
        return PyExc_OSError;
    case Kind::stopped:
        return PyExc_KeyboardInterrupt;
    case Kind::violatedCondition:
    case Kind::refusal:
    case Kind::explainedRefusal:
        break;
    }
    return PyExc_ValueError;
}

void translateFailures(std::exception_ptr thrown) {
    try {
        if (thrown) std::rethrow_exception(thrown);
    } catch (const hopsim::Failure& failure) {
        PyErr_SetString(exceptionOf(failure.kind()), failure.what());
    } catch (const std::length_error& failure) {
        PyErr_SetString(PyExc_MemoryError, failure.what());
    } catch (const std::system_error& failure) {
        // A thread the library could not start: the process has no room left.
        if (failure.code() != std::errc::resource_unavailable_try_again) throw;
        PyErr_SetString(PyExc_MemoryError,
                        (std::string("no thread could be started: ") + failure.what()).c_str());
    }
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of hopsim: codes, hits, the pair table, sequences and pulses.";
    py::register_exception_translator(translateFailures);

    hopsim::python::register_codes(m);
    hopsim::python::register_hits(m);
    hopsim::python::register_tables(m);
    hopsim::python::register_sequences(m);
    hopsim::python::register_link(m);
    hopsim::python::register_search(m);
    hopsim::python::register_channel(m);
    hopsim::python::register_pulse(m);
    // Further concepts register here, each from a file of its own beside these
    // (declared in binding.h): the link simulation.

    m.def(
        "set_trace",
        [](bool enabled) {
            // The package builds its codes untraced unless asked; asked, it
            // puts the sink on standard output, and silences it when told.
            hopsim::python::packageTrace = enabled ? hopsim::Trace::on : hopsim::Trace::off;
            hopsim::setTraceOut(enabled ? &std::cout : nullptr);
        },
        py::arg("enabled"),
        "Writes the library's trace lines (constructors, destructors) on the process's "
        "standard output when enabled; they are silenced until asked for.");
}
