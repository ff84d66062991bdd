// The strict conversions and the code list that every concept of the
// compiled core uses.
#include "binding.h"

#include <pthread.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "hitkernel.h"

namespace hopsim::python {

// Sets the Python error first, because error_already_set takes the pending error over when it is
// constructed. The caller must hold the GIL.
void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

long long integer(py::handle value, const char* name) {
    PyObject* object = value.ptr();
    // A bool has __index__ as a subclass of int, so it needs its own refusal; PyIndex_Check then
    // lets numpy integers through and stops floats and strings.
    if (PyBool_Check(object) || !PyIndex_Check(object)) {
        raise(PyExc_TypeError,
              std::string(name) + " must be an integer, not " +
                  std::string(py::str(py::type::handle_of(value).attr("__name__"))) + " " +
                  std::string(py::repr(value)));
    }
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(object));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // On overflow the result is -1 with no Python error set, so this flag has to be read before
    // the test below, where -1 may also be a plain value.
    if (overflow != 0) {
        raise(PyExc_OverflowError, std::string(name) + " " + std::string(py::str(index)) +
                                       " is outside the 64-bit range");
    }
    if (result == -1 && PyErr_Occurred()) throw py::error_already_set();
    return result;
}

int toInt(long long value, const char* name) {
    if (value < INT_MIN || value > INT_MAX) {
        raise(PyExc_OverflowError,
              std::string(name) + " " + std::to_string(value) + " is outside the int range");
    }
    return static_cast<int>(value);
}

int intArgument(py::handle value, const char* name) { return toInt(integer(value, name), name); }

int threadsArgument(const py::object& value) {
    if (value.is_none()) return 0;
    long long asked = 0;
    try {
        asked = integer(value, "threads");
    } catch (py::error_already_set& error) {
        // A number beyond 64 bits is as many as the cores too, or none.
        if (!error.matches(PyExc_OverflowError)) throw;
        // Only the sign matters from here on: 2**70 becomes LLONG_MAX and is cut to INT_MAX below,
        // -2**70 becomes LLONG_MIN and is refused.
        asked = value > py::int_(0) ? LLONG_MAX : LLONG_MIN;
    }
    if (asked < 1) {
        raise(PyExc_ValueError, "threads must be at least 1, not " + std::to_string(asked));
    }
    return asked > INT_MAX ? INT_MAX : static_cast<int>(asked);
}

// Takes long long so that callers can check a size before narrowing it; codeOf casts slots to int
// relying on this bound.
void requireCodeSize(long long period, long long slots) {
    if (period < 1 || slots < 1) {
        raise(PyExc_ValueError, "a code needs at least one column and one hop slot, not period " +
                                    std::to_string(period) + " and slots " + std::to_string(slots));
    }
    if (slots >= hitkernel::mostRows) {
        raise(PyExc_ValueError,
              "a code has fewer than 2^29 hop slots, not " + std::to_string(slots));
    }
}

CodeList::CodeList(const py::object& source, const char* name) {
    if (source.is_none()) return;
    for (const py::handle item : py::iter(source)) {
        if (!py::isinstance<HopCode>(item)) {
            raise(PyExc_TypeError,
                  std::string(name) + " must hold Codes, not " +
                      std::string(py::str(py::type::handle_of(item).attr("__name__"))));
        }
        // The pointer stored next is borrowed from the item, so the list must own a reference for
        // as long as the pointers are used.
        keep.append(item);
        codes.push_back(item.cast<const HopCode*>());
    }
}

void runInterruptibly(const std::function<void()>& work, std::atomic<bool>& stop,
                      const std::function<void()>& tick) {
    // The worker holds references to these locals, so once it has started every way out of this
    // function joins it first.
    std::mutex finishing;
    std::condition_variable finished;
    bool over = false;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            // Named, so that a look at the process's threads tells the call's
            // own from the pool's, which come and stay as the pool sees fit;
            // by itself, in one system call, where naming it from outside
            // opens and writes its file in /proc.
            pthread_setname_np(pthread_self(), callThreadName);
            // An exception that left the thread's function would end the process, so it is kept in
            // failure for the calling thread.
            try {
                work();
            } catch (const Failure& thrown) {
                // A stop is the caller's own: what interrupted it propagates.
                if (thrown.kind() != Failure::Kind::stopped) failure = std::current_exception();
            } catch (...) {
                failure = std::current_exception();
            }
            // Setting over under the mutex keeps the wake-up from falling between the waiter's
            // test of over and its sleep.
            const std::lock_guard<std::mutex> lock(finishing);
            over = true;
            finished.notify_all();
        });
    } catch (const std::system_error& error) {
        raise(PyExc_MemoryError,
              std::string("no thread could be started for the computation: ") + error.what());
    }
    // Waits a while without the GIL; true once the work has returned.
    auto waitAWhile = [&] {
        // Declared before the lock, so the mutex is unlocked before the GIL is taken back; the
        // worker never waits for a mutex whose holder waits for the GIL.
        py::gil_scoped_release released;
        std::unique_lock<std::mutex> lock(finishing);
        return finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return over; });
    };
    try {
        for (;;) {
            // The result is acted on only after the signal check and tick, so both run once more
            // after the work has returned.
            const bool returned = waitAWhile();
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (tick) tick();
            if (returned) break;
        }
    } catch (...) {
        // The stop must be set before the join, which otherwise lasts until the work ends by
        // itself. The GIL is released meanwhile, and a failure of the work gives way to the
        // exception already under way.
        stop.store(true);
        py::gil_scoped_release released;
        worker.join();
        throw;
    }
    worker.join();
    // Read without the mutex, since the join has ordered the worker's writes before this.
    if (failure) std::rethrow_exception(failure);
}

py::handle figuresTuple(py::module_& m, const char* name, const char* doc) {
    py::object type =
        py::module_::import("collections").attr("namedtuple")(name, "maximum submaximum mean");
    type.attr("__doc__") = doc;
    // Pickle finds a class by its module and name, so this has to be the module where the type can
    // be looked up.
    type.attr("__module__") = "hopsim";
    m.attr(name) = type;
    // Gives up the reference without dropping it, so the handle stays valid even if the module's
    // attribute is replaced.
    return type.release();
}

}  // namespace hopsim::python
