/*
 * Converts Python objects into the numbers, lists, qubits, text and flags of a gate. Most readers
 * first try a fast path that reads exact built-in types straight from memory and runs no Python
 * code. When that declines, they start over with pybind11's conversion, which may run hooks and
 * decides what is accepted. Some readers report failure by returning false, others by throwing a
 * cast error.
 */
#include "python/readers/readers.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "python/casters.h"
#include "python/object_layer/object_access.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// Throws the cast error for a reader that only returned false, naming the Python type and the C++
// type `T`.
template <typename T>
[[noreturn]] void refuse(PyObject* source) {
    throw py::cast_error("Unable to cast Python instance of type " +
                         py::str(py::type::handle_of(source)).cast<std::string>() +
                         " to C++ type '" + py::type_id<T>() + "'");
}

// pybind11's list conversion (list_caster in pybind11/stl.h) step for step, so that every
// hook runs as often as there, and in the same order; it also reports where it stopped.
template <typename Element, typename ReadElement>
bool read_list(PyObject* source, bool convert, std::vector<Element>& stored,
               Py_ssize_t& failed_at, ReadElement read_element) {
    if (!object_layer::pybind11_takes_as_list(source)) {
        return false;
    }
    // Holds a reference of its own, since hooks run by the element reads could drop the caller's.
    py::object sequence = py::reinterpret_borrow<py::object>(source);
    if (!PySequence_Check(source)) {
        if (!convert) {
            return false;
        }
        // An iterable that is no sequence, such as a generator, can be walked only once, so its
        // items are kept in a tuple first.
        sequence = py::tuple(py::reinterpret_borrow<py::iterable>(source));
    }
    // Drops whatever a fast path that gave up halfway left here.
    stored.clear();
    stored.reserve(py::reinterpret_borrow<py::sequence>(sequence).size());
    Py_ssize_t index = 0;
    for (py::handle item : sequence) {
        Element element;
        if (!read_element(item.ptr(), convert, element)) {
            // Set only when an element is refused; if the whole source is refused it keeps the
            // caller's value, so callers should initialise it.
            failed_at = index;
            return false;
        }
        stored.push_back(std::move(element));
        ++index;
    }
    return true;
}

// The borrowed item pointers stay valid because nothing in the loop runs Python code. From an
// empty vector, `[1, 2.5, "x"]` returns false at index 2 and leaves 1.0, 2.5, 0.0 behind.
bool read_exact_numbers(PyObject* source, std::vector<double>& numbers) {
    if (!exact_list_or_tuple(source)) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    numbers.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        if (!read_exact_number(items[i], numbers[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

bool read_exact_qubits(PyObject* source, QubitList& qubits) {
    if (!exact_list_or_tuple(source)) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    qubits.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        Py_ssize_t qubit = 0;
        // Takes 0 to 4294967295. A value such as -1 or 4294967296 is not cut to 32 bits but left
        // to pybind11's conversion.
        if (!object_layer::compact_int(items[i], qubit) || qubit < 0 ||
            qubit > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        qubits[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(qubit);
    }
    return true;
}

}  // namespace

bool read_exact_number(PyObject* source, double& number) {
    if (PyFloat_CheckExact(source)) {
        number = PyFloat_AS_DOUBLE(source);
        return true;
    }
    if (!PyLong_CheckExact(source)) {
        return false;
    }
    number = PyLong_AsDouble(source);
    // -1.0 is also the result for the int -1, so only a pending error means failure. An int too
    // large for a double, such as 10**400, has its OverflowError cleared and returns false.
    if (number == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    return true;
}

bool read_number(PyObject* source, bool convert, double& number) {
    return read_exact_number(source, number) ||
           object_layer::pybind11_load(source, convert, number);
}

bool read_numbers(PyObject* source, bool convert, std::vector<double>& numbers,
                  Py_ssize_t& failed_at) {
    return read_exact_numbers(source, numbers) ||
           read_list(source, convert, numbers, failed_at, &read_number);
}

// One inner list that the fast path declines sends the whole outer list through `read_list` from
// item 0. No hook runs twice for this, since the fast path ran none. With `[[1.0], [2.0, "x"]]`
// the fast loop stops at index 1, and if pybind11 refuses the "x" too, `failed_at` becomes 1.
bool read_number_lists(PyObject* source, bool convert, std::vector<std::vector<double>>& lists,
                       Py_ssize_t& failed_at) {
    if (exact_list_or_tuple(source)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
        PyObject** items = PySequence_Fast_ITEMS(source);
        lists.resize(static_cast<std::size_t>(size));
        Py_ssize_t index = 0;
        while (index < size && read_exact_numbers(items[index], lists[std::size_t(index)])) {
            ++index;
        }
        if (index == size) {
            return true;
        }
    }
    return read_list(source, convert, lists, failed_at,
                     [](PyObject* item, bool convert_item, std::vector<double>& numbers) {
                         // Only the position in the outer list is reported, so the inner one is
                         // dropped.
                         Py_ssize_t ignored = -1;
                         return read_numbers(item, convert_item, numbers, ignored);
                     });
}

void read_text(PyObject* source, CompactString& text) {
    std::string_view ascii;
    if (object_layer::ascii_text(source, ascii)) {
        text = ascii;
        return;
    }
    text = py::cast<CompactString>(py::handle(source));
}

// The fallback assigns a whole new list, so qubits stored before the fast path gave up do not
// survive.
void read_qubits(PyObject* source, QubitList& qubits) {
    if (!read_exact_qubits(source, qubits)) {
        qubits = py::cast<QubitList>(py::handle(source));
    }
}

// Compares identity with the two bool singletons; any other object goes to pybind11, which throws
// if it cannot convert it.
bool read_flag(PyObject* source) {
    if (source == Py_True || source == Py_False) {
        return source == Py_True;
    }
    return py::cast<bool>(py::handle(source));
}

void read_values(PyObject* source, ParameterValues& values) {
    std::vector<double> list;
    Py_ssize_t ignored = -1;
    if (!read_numbers(source, true, list, ignored)) {
        refuse<std::vector<double>>(source);
    }
    // A list of one is stored as a bare number, so `[0.5]` and 0.5 end up alike; an empty list or
    // one of several goes to `assign_list`.
    if (list.size() == 1) {
        values = list.front();
    } else {
        values.assign_list(list);
    }
}

}  // namespace circuitcore
