// Codes: the Code class over the library's HopCode, the family builders and
// the strict checks of what Python hands in.  Every code is built by a
// constructor of the library; a family code keeps its base part.
#include <pybind11/stl.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "binding.h"
#include "hittables.h"
#include "sizes.h"

namespace hopsim::python {

namespace {

// Refuses a code of `columns` columns before anything that large is built:
// the library's count of a code, beside the hop values as Python handed them
// over (one int64 a column).
void requireAffordableCode(long long columns) {
    MemoryNeeds needs("a code of " + std::to_string(columns) + " columns");
    addCodeNeeds(needs, 1, columns);
    needs.array<std::int64_t>(countOf(columns), "hop values as given");
    needs.require();
}

using LongArray = py::array_t<long long, py::array::c_style | py::array::forcecast>;

// The hop values Python hands in: integers only, one per column.  A value
// outside -1 ... slots - 1 is refused by the library, naming its column.
std::vector<int> hopValuesOf(const py::object& values) {
    const py::array array = py::module_::import("numpy").attr("asarray")(values);
    if (array.ndim() == 0) {
        raise(PyExc_TypeError,
              "hop values must be a sequence of integers, not " +
                  std::string(py::str(py::type::handle_of(values).attr("__name__"))));
    }
    if (array.ndim() == 1 && array.size() == 0) {
        raise(PyExc_ValueError, "a code needs at least one column, and the hop values are empty");
    }
    const char kind = array.dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'O') {
        raise(PyExc_TypeError,
              "hop values must be integers, not " + std::string(py::str(array.dtype())));
    }
    if (array.ndim() != 1) raise(PyExc_ValueError, "hop values must be a one-dimensional sequence");
    requireAffordableCode(array.size());
    std::vector<int> hops(static_cast<std::size_t>(array.size()));
    auto store = [&](py::ssize_t column, long long value) {
        if (value < INT_MIN || value > INT_MAX) {
            raise(PyExc_ValueError, "the hop value " + std::to_string(value) + " of column " +
                                        std::to_string(column) + " is no slot of any code");
        }
        hops[static_cast<std::size_t>(column)] = static_cast<int>(value);
    };
    if (kind == 'O') {
        // Python objects (ints beyond 64 bits among them): each one strictly.
        py::ssize_t column = 0;
        for (const py::handle item : array) {
            store(column, integer(item, "a hop value"));
            ++column;
        }
    } else if (array.dtype().is(py::dtype::of<std::uint64_t>())) {
        const auto unsignedValues =
            py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(array);
        for (py::ssize_t c = 0; c < array.size(); ++c) {
            const std::uint64_t value = unsignedValues.data()[c];
            store(c, value > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX
                                                                   : static_cast<long long>(value));
        }
    } else {
        const LongArray longValues = LongArray::ensure(array);
        for (py::ssize_t c = 0; c < array.size(); ++c) store(c, longValues.data()[c]);
    }
    return hops;
}

CodePointer codeOf(std::vector<int> hops, long long slots, int family, int index) {
    requireCodeSize(static_cast<long long>(hops.size()), slots);
    return std::make_unique<HopCode>(std::move(hops), static_cast<int>(slots), family, index,
                                     packageTrace);
}

// The base part of a code built as a family, traced as the package chose.
CodePointer basePart(const HopCode& built) {
    auto code = std::make_unique<HopCode>(built.tellPeriod(), built.tellHops(), packageTrace);
    *code = built;
    return code;
}

CodePointer labelledCode(const py::object& hops, const py::object& slots, const py::object& family,
                         const py::object& index) {
    return codeOf(hopValuesOf(hops), intArgument(slots, "slots"), intArgument(family, "family"),
                  intArgument(index, "index"));
}

// A 0/1 grid of shape (slots, period), at most one pulse per column.
CodePointer codeFromGrid(const py::object& values) {
    const py::array array = py::module_::import("numpy").attr("asarray")(values);
    const char kind = array.dtype().kind();
    if (kind != 'b' && kind != 'i' && kind != 'u') {
        raise(PyExc_TypeError, "a grid must hold 0 and 1 (integers or booleans), not " +
                                   std::string(py::str(array.dtype())));
    }
    if (array.ndim() != 2) raise(PyExc_ValueError, "a grid has two dimensions: (slots, period)");
    const long long slots = array.shape(0);
    const long long period = array.shape(1);
    requireCodeSize(period, slots);
    const LongArray cells = LongArray::ensure(array);
    std::vector<int> hops(static_cast<std::size_t>(toInt(period, "the period")), -1);
    for (long long slot = 0; slot < slots; ++slot) {
        for (long long column = 0; column < period; ++column) {
            const long long cell = cells.data()[slot * period + column];
            if (cell == 0) continue;
            if (cell != 1) {
                raise(PyExc_ValueError, "a grid holds 0 and 1, not " + std::to_string(cell) +
                                            " (slot " + std::to_string(slot) + ", column " +
                                            std::to_string(column) + ")");
            }
            if (hops[column] != -1) {
                raise(PyExc_ValueError, "column " + std::to_string(column) +
                                            " of the grid holds more than one pulse (slots " +
                                            std::to_string(hops[column]) + " and " +
                                            std::to_string(slot) + ")");
            }
            hops[column] = static_cast<int>(slot);
        }
    }
    return codeOf(std::move(hops), slots, 0, 0);
}

// A value of at least `least`, named in the refusal.
int atLeast(const py::object& value, const char* name, int least) {
    const int number = intArgument(value, name);
    if (number < least) {
        raise(PyExc_ValueError, std::string(name) + " must be at least " + std::to_string(least) +
                                    ", not " + std::to_string(number));
    }
    return number;
}

void requireWithin(int value, const char* name, int least, int most) {
    if (value < least || value > most) {
        raise(PyExc_ValueError, std::string(name) + " must lie in " + std::to_string(least) +
                                    " ... " + std::to_string(most) + ", not " +
                                    std::to_string(value));
    }
}

CodePointer hyperbolicCode(int period, int index) {
    requireWithin(index, "index", 0, period);
    return codeOf(hyperbolicHops(period, index), period, hCC_FAMILY, index);
}

CodePointer hcc(const py::object& periodArgument, const py::object& indexArgument) {
    const int period = atLeast(periodArgument, "period", 1);
    return hyperbolicCode(period, intArgument(indexArgument, "index"));
}

std::vector<CodePointer> hccFamily(const py::object& periodArgument) {
    const int period = atLeast(periodArgument, "period", 1);
    std::vector<std::vector<int>> rows = hyperbolicFamilyHops(period);
    std::vector<CodePointer> codes;
    codes.reserve(rows.size());
    for (int index = 1; index <= period; ++index) {
        codes.push_back(codeOf(std::move(rows[index - 1]), period, hCC_FAMILY, index));
    }
    return codes;
}

// The multiplicity and base period of an extended code, checked: every
// block a full code of its own.  Returns the highest index of the family.
int extendedIndices(int multiplicity, int period) {
    requireWithin(multiplicity, "multiplicity", 1, period);
    return period / multiplicity;
}

template <class Family>
CodePointer extendedCode(int multiplicity, int period, int index, int mostIndex) {
    requireWithin(index, "index", 0, mostIndex);
    const Family built(multiplicity, period, index, packageTrace);
    requireCodeSize(built.tellPeriod(), built.tellHops());
    return basePart(built);
}

// hccx keeps every block parameter a + k * (period // multiplicity) within
// the period; a shift extended block is block 0 moved, for any index.
template <class Family, bool BlockParameters>
CodePointer extended(const py::object& multiplicityArgument, const py::object& periodArgument,
                     const py::object& indexArgument) {
    const int period = atLeast(periodArgument, "period", 1);
    const int multiplicity = intArgument(multiplicityArgument, "multiplicity");
    const int most = extendedIndices(multiplicity, period);
    return extendedCode<Family>(multiplicity, period, intArgument(indexArgument, "index"),
                                BlockParameters ? most : period);
}

template <class Family>
std::vector<CodePointer> extendedFamily(const py::object& multiplicityArgument,
                                        const py::object& periodArgument) {
    const int period = atLeast(periodArgument, "period", 1);
    const int multiplicity = intArgument(multiplicityArgument, "multiplicity");
    const int most = extendedIndices(multiplicity, period);
    std::vector<CodePointer> codes;
    for (int index = 1; index <= most; ++index) {
        codes.push_back(extendedCode<Family>(multiplicity, period, index, most));
    }
    return codes;
}

struct PseudoRandom {
    using Code = PNHopCode;
    static constexpr bool full = false;
    static constexpr int family = pN_FAMILY;
    static std::vector<int> hops(int period, int slots, const HopGenerator& draw) {
        return pseudoRandomHops(period, slots, draw);
    }
};
struct PseudoRandomFull {
    using Code = PNFullHopCode;
    static constexpr bool full = true;
    static constexpr int family = pNF_FAMILY;
    static std::vector<int> hops(int period, int slots, const HopGenerator& draw) {
        return pseudoRandomFullHops(period, slots, draw);
    }
};

// A pseudo-random code of these draws: through the family's constructor
// while the package traces, else from its hop values alone.
template <class Family>
CodePointer drawnCode(int period, int slots, const HopGenerator& draw) {
    if (packageTrace == Trace::on) return basePart(typename Family::Code(period, slots, draw));
    return codeOf(Family::hops(period, slots, draw), slots, Family::family, 0);
}

// A pseudo-random code; `draw` is a callable(count) giving count values in
// 0 ... 2^31 - 1, called once the sizes are known to be sound (never the C
// library's generator, which every thread of the process shares).  The values numpy drew are the
// generator of this code alone, so threads that draw at once do not mix their draws.
template <class Family>
CodePointer pseudoRandom(int period, int slots, const py::object& draw) {
    requireCodeSize(period, slots);
    if (Family::full && slots < period) {
        raise(PyExc_ValueError,
              "a full pseudo-random code needs at least as many slots as "
              "columns, not " +
                  std::to_string(slots) + " slots for " + std::to_string(period) + " columns");
    }
    requireAffordableCode(period);
    if (!PyCallable_Check(draw.ptr())) {
        raise(PyExc_TypeError,
              "draw must be a callable(count), not " +
                  std::string(py::str(py::type::handle_of(draw).attr("__name__"))));
    }
    const auto values =
        py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(draw(period));
    if (!values || values.ndim() != 1 || values.shape(0) != period) {
        raise(PyExc_ValueError, "the draws must be one value per column");
    }
    // One value per column: the constructors draw no more than that.
    const std::int64_t* next = values.data();
    const std::int64_t* const end = next + period;
    return drawnCode<Family>(period, slots,
                             [&] { return next == end ? 0 : static_cast<int>(*next++); });
}

template <class Family>
CodePointer pseudoRandomCode(const py::object& period, const py::object& slots,
                             const py::object& draw) {
    return pseudoRandom<Family>(atLeast(period, "period", 1), atLeast(slots, "slots", 1), draw);
}

template <class Family>
std::vector<CodePointer> pseudoRandomFamily(const py::object& countArgument,
                                            const py::object& periodArgument,
                                            const py::object& slotsArgument,
                                            const py::object& draw) {
    const int count = atLeast(countArgument, "count", 0);
    const int period = atLeast(periodArgument, "period", 1);
    const int slots = atLeast(slotsArgument, "slots", 1);
    std::vector<CodePointer> codes;
    for (int k = 0; k < count; ++k) codes.push_back(pseudoRandom<Family>(period, slots, draw));
    return codes;
}

// The class of the codes the core hands out: the package's Code, a Python
// class over the compiled one, once hopsim.codes has named it (kept to the
// end of the process), else the compiled class itself.
PyTypeObject* codeClass = nullptr;

// A built code as an object of the code class.  The object is made as the
// class's __new__ makes it and takes the code as its holder, as the compiled
// constructor does, so the code is never copied; without a call of __init__
// there is no overload to resolve and no wrapper object to carry the code
// there, which a family of hundreds of codes would pay for each of them.
py::object handOut(CodePointer code) {
    static const py::detail::type_info* const compiled =
        py::detail::get_type_info(typeid(HopCode), true);
    PyTypeObject* const type = codeClass != nullptr ? codeClass : compiled->type;
    auto self = py::reinterpret_steal<py::object>(py::detail::make_new_instance(type));
    auto* const instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    py::detail::value_and_holder holder = instance->get_value_and_holder(compiled);
    holder.value_ptr() = code.get();
    // Moves the pointer into the object's holder.
    holder.type->init_instance(instance, &code);
    return self;
}

py::list handOut(std::vector<CodePointer> codes) {
    py::list list(codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k) {
        PyList_SET_ITEM(list.ptr(), static_cast<py::ssize_t>(k),
                        handOut(std::move(codes[k])).release().ptr());
    }
    return list;
}

// A builder of codes as the core registers it: its codes handed out in the
// code class.
template <auto build>
struct HandingOut;
template <class Built, class... Arguments, Built (*build)(Arguments...)>
struct HandingOut<build> {
    static auto call(Arguments... arguments) {
        return handOut(build(std::forward<Arguments>(arguments)...));
    }
};

// A read-only array over memory that `owner` keeps alive.
template <class T>
py::array_t<T> readOnlyView(const T* data, std::vector<py::ssize_t> shape, py::handle owner) {
    py::array_t<T> view(shape, data, owner);
    view.attr("setflags")(py::arg("write") = false);
    return view;
}

py::tuple pulsesOf(const HopCode& code) {
    const int* hops = code.tellHopValues();
    std::vector<std::int64_t> columns;
    std::vector<std::int64_t> slots;
    for (int c = 0; c < code.tellPeriod(); ++c) {
        if (hops[c] < 0) continue;
        columns.push_back(c);
        slots.push_back(hops[c]);
    }
    return py::make_tuple(
        py::array_t<std::int64_t>(static_cast<py::ssize_t>(columns.size()), columns.data()),
        py::array_t<std::int64_t>(static_cast<py::ssize_t>(slots.size()), slots.data()));
}

py::array_t<std::uint8_t> gridOf(const HopCode& code) {
    const int np = code.tellPeriod();
    const int nh = code.tellHops();
    MemoryNeeds("a grid of " + std::to_string(nh) + " x " + std::to_string(np) + " cells")
        .array<std::uint8_t>(sizeProduct(countOf(np), countOf(nh)), "cells")
        .require();
    py::array_t<std::uint8_t> grid({static_cast<py::ssize_t>(nh), static_cast<py::ssize_t>(np)});
    std::uint8_t* cells = grid.mutable_data();
    std::fill(cells, cells + static_cast<py::ssize_t>(nh) * np, 0);
    const int* hops = code.tellHopValues();
    for (int c = 0; c < np; ++c) {
        if (hops[c] >= 0) cells[static_cast<py::ssize_t>(hops[c]) * np + c] = 1;
    }
    return grid;
}

py::array_t<float> chipsOf(const HopCode& code) {
    // The library's sequence and its copy in numpy at once.
    const std::uint64_t cells = sizeProduct(countOf(code.tellPeriod()), countOf(code.tellHops()));
    MemoryNeeds("the chips of a code of " + std::to_string(code.tellPeriod()) + " x " +
                std::to_string(code.tellHops()) + " cells")
        .array<float>(cells, "chip sequence")
        .array<float>(cells, "chips")
        .require();
    const std::unique_ptr<THSequence> sequence(code.giveTHSequence());
    py::array_t<float> chips(sequence->tellLength());
    std::copy(sequence->tellChips(), sequence->tellChips() + sequence->tellLength(),
              chips.mutable_data());
    return chips;
}

}  // namespace

py::list handOutCodes(const std::vector<std::vector<int>>& rows, int slots) {
    std::vector<CodePointer> codes;
    codes.reserve(rows.size());
    for (const std::vector<int>& hops : rows) codes.push_back(codeOf(hops, slots, 0, 0));
    return handOut(std::move(codes));
}

void register_codes(py::module_& m) {
    // A __dict__ of its own holds the label the package gives a code; the
    // package refuses every other attribute, so a code stays immutable.
    // The family identifiers by the names the package's Family gives them;
    // 0 is no family.
    m.attr("_family_ids") =
        py::make_tuple(py::make_tuple("NONE", 0), py::make_tuple("HCC", hCC_FAMILY),
                       py::make_tuple("PN", pN_FAMILY), py::make_tuple("PNF", pNF_FAMILY),
                       py::make_tuple("HCCX", hCCX_FAMILY), py::make_tuple("HCCSX", hCCSX_FAMILY));
    py::class_<HopCode, CodePointer>(m, "Code", py::dynamic_attr(),
                                     R"(An immutable time-hopping code.

A code of period np and `slots` hop slots has np columns (time frames); each
column occupies at most one hop slot (row), 0 being the lowest.

Code(hops, slots) builds any code from its hop values, one integer per
column: a value from 0 to slots - 1 is the occupied slot, -1 a column without
a pulse; any other value is refused (ValueError, naming the column), and so
is input that is no integer (TypeError).  Code.from_grid builds one from a
0/1 grid.  The family constructors (hcc, pn, pnf, hccx, hccsx) and the
classic constructions return Codes too.

len(code) is the period and np.asarray(code) the hop values.  Two codes are
equal when they have the same period, slots and hop values; family and index
are labels that do not take part.)")
        .def(py::init([](const py::object& hops, const py::object& slots) {
                 return codeOf(hopValuesOf(hops), intArgument(slots, "slots"), 0, 0);
             }),
             py::arg("hops"), py::arg("slots"),
             "The code of these hop values (integers, one per column, -1 for no pulse) and this "
             "number of hop slots.")
        .def_static("from_grid", &HandingOut<&codeFromGrid>::call, py::arg("grid"),
                    "The code of a 0/1 grid of shape (slots, period), as Code.grid gives it: "
                    "grid[slot, column] is 1 where the column occupies the slot, at most one "
                    "1 per column.")
        .def_property_readonly(
            "hop_values",
            [](py::object self) {
                const HopCode& code = self.cast<const HopCode&>();
                return readOnlyView<int>(code.tellHopValues(), {code.tellPeriod()}, self);
            },
            "The hop value of every column (read-only int32), -1 where there is no pulse.")
        .def_property_readonly("period", &HopCode::tellPeriod,
                               "The number of columns (time frames).")
        .def_property_readonly("slots", &HopCode::tellHops, "The number of hop slots (rows).")
        .def_property_readonly("_family_id", &HopCode::tellFamily)
        .def_property_readonly("index", &HopCode::tellFamilyIndex,
                               "The index of the code in its family (the parameter a of the "
                               "hyperbolic congruence families); 0 otherwise.")
        .def_property_readonly("pulses", &pulsesOf,
                               "The pulses as two int64 arrays (columns, slots): column "
                               "columns[k] occupies slot slots[k], in ascending column order.")
        .def("__len__", &HopCode::tellPeriod, "The period: the number of columns.")
        .def(
            "__array__",
            [](py::object self, const py::object& dtype, const py::object&) {
                return py::module_::import("numpy").attr("array")(self.attr("hop_values"), dtype);
            },
            py::arg("dtype") = py::none(), py::arg("copy") = py::none(),
            "The hop values as a numpy array (int32 unless dtype says otherwise).")
        .def("grid", &gridOf,
             "The code as a 0/1 uint8 array of shape (slots, period): grid[slot, column] is 1 "
             "where the column occupies the slot.  Row 0 is the lowest slot (the console prints "
             "it last).")
        .def("chips", &chipsOf,
             "The chip sequence (float32) of period * slots chips: frame c holds slots chips, "
             "chip c * slots + hop is 1 for every pulse, all other chips 0.");

    m.def("_with_labels", &HandingOut<&labelledCode>::call, py::arg("hops"), py::arg("slots"),
          py::arg("family"), py::arg("index"),
          "A code of these hop values with a family and an index (what a pickled code "
          "holds); every value is checked as Code checks it, the family among 0 ... 5.");
    m.def("hcc", &HandingOut<&hcc>::call, py::arg("period"), py::arg("index"));
    m.def("hcc_family", &HandingOut<&hccFamily>::call, py::arg("period"));
    m.def("hccx", &HandingOut<&extended<HyperExtHopCode, true>>::call, py::arg("multiplicity"),
          py::arg("period"), py::arg("index"));
    m.def("hccsx", &HandingOut<&extended<HyperSExtHopCode, false>>::call, py::arg("multiplicity"),
          py::arg("period"), py::arg("index"));
    m.def("hccx_family", &HandingOut<&extendedFamily<HyperExtHopCode>>::call,
          py::arg("multiplicity"), py::arg("period"));
    m.def("hccsx_family", &HandingOut<&extendedFamily<HyperSExtHopCode>>::call,
          py::arg("multiplicity"), py::arg("period"));
    m.def("pn", &HandingOut<&pseudoRandomCode<PseudoRandom>>::call, py::arg("period"),
          py::arg("slots"), py::arg("draw"));
    m.def("pnf", &HandingOut<&pseudoRandomCode<PseudoRandomFull>>::call, py::arg("period"),
          py::arg("slots"), py::arg("draw"));
    m.def("pn_family", &HandingOut<&pseudoRandomFamily<PseudoRandom>>::call, py::arg("count"),
          py::arg("period"), py::arg("slots"), py::arg("draw"));
    m.def("pnf_family", &HandingOut<&pseudoRandomFamily<PseudoRandomFull>>::call, py::arg("count"),
          py::arg("period"), py::arg("slots"), py::arg("draw"));
    m.def(
        "welch_costas",
        [](const py::object& p, const py::object& g) {
            const int prime = intArgument(p, "p");
            const int root = intArgument(g, "g");
            return handOut(codeOf(welchCostasHops(prime, root), prime - 1LL, 0, root));
        },
        py::arg("p"), py::arg("g"),
        "The Welch-Costas array of a prime p and a primitive root g modulo p, of index g.");
    m.def(
        "primitive_roots", [](const py::object& p) { return primitiveRoots(intArgument(p, "p")); },
        py::arg("p"), "The primitive roots modulo a prime p, ascending.");
    m.def(
        "congruence",
        [](const py::object& p, const py::object& a, const py::object& degree) {
            const int prime = intArgument(p, "p");
            const int multiplier = intArgument(a, "a");
            return handOut(codeOf(congruenceHops(prime, multiplier, intArgument(degree, "degree")),
                                  prime, 0, multiplier));
        },
        py::arg("p"), py::arg("a"), py::arg("degree"),
        "The congruence code a * k^degree mod p of a prime p, of index a.");
    m.def(
        "_use_code_class",
        [](const py::object& type) {
            if (codeClass != nullptr)
                raise(PyExc_RuntimeError, "the class of the codes is named once");
            if (!PyType_Check(type.ptr()) ||
                PyObject_IsSubclass(type.ptr(), py::type::of<HopCode>().ptr()) != 1) {
                raise(PyExc_TypeError, "the class of the codes is a subclass of Code");
            }
            codeClass = reinterpret_cast<PyTypeObject*>(type.inc_ref().ptr());
        },
        py::arg("type"),
        "Names the class, a subclass of Code, whose objects the core hands out as its codes.");
    m.def(
        "require_code_size",
        [](const py::object& period, const py::object& slots) {
            const int columns = intArgument(period, "period");
            const int rows = intArgument(slots, "slots");
            requireCodeSize(columns, rows);
            requireAffordableCode(columns);
        },
        py::arg("period"), py::arg("slots"),
        "Refuses a code of this size before anything that large is built: ValueError, "
        "OverflowError beyond the int range, MemoryError beyond the memory.");
}

}  // namespace hopsim::python
