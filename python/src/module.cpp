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
