// What the files of the compiled core share: the strict conversion of Python
// arguments, the codes Python holds, and the register function of each
// concept, which the module entry (module.cpp) calls in turn.
#ifndef HOPSIM_PYTHON_BINDING_H
#define HOPSIM_PYTHON_BINDING_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "failure.h"
#include "hopcode.h"

namespace hopsim::python {

namespace py = pybind11;

// A code as Python holds it: the base part of a code of any family, never
// changed after construction.
using CodePointer = std::unique_ptr<HopCode>;

// Whether the codes the package builds write their trace lines (set_trace):
// off unless asked, so the package's calls write nothing while the library's
// trace sink stays where the process has it.
inline std::atomic<Trace> packageTrace{Trace::off};

[[noreturn]] void raise(PyObject* type, const std::string& message);

// An integer argument, taken strictly: a Python int or a numpy integer, never
// a bool, a float or a string (TypeError), and OverflowError beyond 64 bits.
// `name` is how the messages call it.
long long integer(py::handle value, const char* name);

// The same, within the int range of the library (OverflowError otherwise).
int intArgument(py::handle value, const char* name);

// A count the library holds in an int (OverflowError beyond it).
int toInt(long long value, const char* name);

// A `threads` argument: None is 0 (every core), else a whole number of at
// least 1 (ValueError below), held in an int.
int threadsArgument(const py::object& value);

// The sizes the hit kernel works with: at least one column and one slot, and
// fewer slots than its bound.
void requireCodeSize(long long period, long long slots);

// Codes held for a call that runs without the GIL: the list keeps them alive
// whatever another thread does to the caller's sequence.
struct CodeList {
    py::list keep;
    std::vector<const HopCode*> codes;

    CodeList(const py::object& source, const char* name);
};

// Runs work on a thread of the binding's own while the calling thread waits
// without the GIL, waking a few times a second to look for a pending signal
// (Ctrl-C) and to call tick (if any).  When either raises, `stop` turns true,
// the work is awaited and the exception propagates; what the work throws
// (other than the Failure of a stop) is rethrown here.  A thread that cannot start is
// exhausted memory (MemoryError).
// The name of that thread (its comm in /proc).
inline constexpr const char* callThreadName = "hopsim call";
void runInterruptibly(const std::function<void()>& work, std::atomic<bool>& stop,
                      const std::function<void()>& tick = {});

// Codes of these hop values (one row per code) and slots, no family, handed
// out as the package's codes in one call.
py::list handOutCodes(const std::vector<std::vector<int>>& rows, int slots);

// A named tuple (maximum, submaximum, mean) of the package, made once and
// kept to the end of the process.
py::handle figuresTuple(py::module_& m, const char* name, const char* doc);

// Each concept registers its classes and functions.  The module entry calls
// them in this order (a later one may use the types of an earlier one).
void register_codes(py::module_& m);
void register_hits(py::module_& m);
void register_tables(py::module_& m);
void register_sequences(py::module_& m);
void register_link(py::module_& m);
void register_search(py::module_& m);
void register_channel(py::module_& m);
void register_pulse(py::module_& m);

}  // namespace hopsim::python

#endif
