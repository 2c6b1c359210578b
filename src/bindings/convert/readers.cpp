/*
 * Reads Python numbers, lists, text and flags into C++ values, and adds notes to errors raised on
 * the way. Most readers try the exact types first and go to pybind11's conversion only when that
 * refuses, starting again from the first element. A failed exact pass may leave its output partly
 * filled, which the second pass overwrites.
 */
#include "bindings/convert/readers.h"

#include <cxxabi.h>

#include "bindings/convert/casters.h"
#include "bindings/object_layer/object_access.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// A float, or an int within a double.
bool exact_number(PyObject* source, double& number) {
    if (PyFloat_CheckExact(source)) {
        number = PyFloat_AS_DOUBLE(source);
        return true;
    }
    if (!PyLong_CheckExact(source)) {
        return false;
    }
    number = PyLong_AsDouble(source);
    // An int beyond the range of a double, such as 10**400, leaves an OverflowError. It is cleared
    // and the value refused, so that the general conversion decides what to raise.
    if (number == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// pybind11's list conversion (list_caster in pybind11/stl.h) step for step, so that every
// hook runs as often as there, and in the same order; it also reports where it stopped.
template <typename Element, typename ReadElement>
bool read_list(PyObject* source, bool convert, std::vector<Element>& stored, Py_ssize_t& failed_at,
               ReadElement read_element) {
    if (!object_layer::pybind11_takes_as_list(source)) {
        return false;
    }
    auto sequence = py::reinterpret_borrow<py::object>(source);
    // An iterable that is no sequence is read into a tuple first, and only with implicit
    // conversion allowed. This exhausts a generator, so it cannot be read a second time.
    if (!PySequence_Check(source)) {
        if (!convert) {
            return false;
        }
        sequence = py::tuple(py::reinterpret_borrow<py::iterable>(source));
    }
    // Drops what an earlier exact pass left behind; without it those numbers would appear twice.
    stored.clear();
    stored.reserve(py::reinterpret_borrow<py::sequence>(sequence).size());
    for (py::handle item : sequence) {
        Element element;
        if (!read_element(item.ptr(), convert, element)) {
            // The count of stored elements is the index of the refused one: [1.0, 2.0, "x"] stops
            // with 2. Refusals before the loop leave the index untouched.
            failed_at = static_cast<Py_ssize_t>(stored.size());
            return false;
        }
        stored.push_back(std::move(element));
    }
    return true;
}

bool exact_numbers(PyObject* source, std::vector<double>& numbers) {
    if (!exact_list_or_tuple(source)) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    numbers.clear();
    numbers.reserve(static_cast<std::size_t>(size));  // not resized: no zeroing first
    for (Py_ssize_t i = 0; i < size; ++i) {
        double number = 0.0;
        if (!exact_number(items[i], number)) {
            return false;
        }
        numbers.push_back(number);
    }
    return true;
}

bool read_number(PyObject* source, bool convert, double& number) {
    return exact_number(source, number) || object_layer::pybind11_load(source, convert, number);
}

}  // namespace

bool exact_values(PyObject* source, ParameterValues& values) {
    // Gathered first, so that a list is allocated once; longer ones are rare.
    constexpr Py_ssize_t kCapacity = 16;
    if (!exact_list_or_tuple(source) || PySequence_Fast_GET_SIZE(source) > kCapacity) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    // The numbers wait here until all have been read, so a refusal leaves the caller's values as
    // they were.
    double read[kCapacity];
    for (Py_ssize_t i = 0; i < size; ++i) {
        if (!exact_number(items[i], read[i])) {
            return false;
        }
    }
    if (size == 1) {
        values = read[0];
    } else {
        values.assign_list({read, static_cast<std::size_t>(size)});
    }
    return true;
}

bool read_numbers(PyObject* source, bool convert, std::vector<double>& numbers,
                  Py_ssize_t& failed_at) {
    return exact_numbers(source, numbers) ||
           read_list(source, convert, numbers, failed_at, &read_number);
}

bool read_number_lists(PyObject* source, bool convert, std::vector<std::vector<double>>& lists,
                       Py_ssize_t& failed_at) {
    if (exact_list_or_tuple(source)) {
        lists.resize(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(source)));
        PyObject** items = PySequence_Fast_ITEMS(source);
        std::size_t read = 0;
        // Stops at the first item that is not an exact list of exact numbers; the whole list is
        // then read again below, as one conversion in order.
        while (read < lists.size() && exact_numbers(items[read], lists[read])) {
            ++read;
        }
        if (read == lists.size()) {
            return true;
        }
    }
    return read_list(source, convert, lists, failed_at,
                     [](PyObject* item, bool convert_item, std::vector<double>& numbers) {
                         // Only the index of the refused inner list is reported, not the place
                         // within it.
                         Py_ssize_t ignored = -1;
                         return read_numbers(item, convert_item, numbers, ignored);
                     });
}

void read_text(PyObject* source, CompactString& text) {
    if (!exact_text(source, text)) {
        text = py::cast<CompactString>(py::handle(source));
    }
}

void read_qubits(PyObject* source, QubitList& qubits) {
    if (!exact_qubits(source, qubits)) {
        qubits = py::cast<QubitList>(py::handle(source));
    }
}

bool read_flag(PyObject* source) {
    bool flag = false;
    return exact_flag(source, flag) ? flag : py::cast<bool>(py::handle(source));
}

void read_values(PyObject* source, ParameterValues& values) {
    if (exact_values(source, values)) {
        return;
    }
    const auto list = py::cast<std::vector<double>>(py::handle(source));
    // Keeps the rule of the exact path, where one value is stored as a single float, so both paths
    // give the same form.
    if (list.size() == 1) {
        values = list.front();
    } else {
        values.assign_list(list);
    }
}

void add_note_to_raised_error(const char* note) {
    // The error is taken out of the interpreter before the method call, as Python code should not
    // run with an error pending, and put back at the end as the same object.
    PyObject* error = PyErr_GetRaisedException();
    if (error == nullptr) {
        return;
    }
    PyObject* added = PyObject_CallMethod(error, "add_note", "s", note);
    if (added == nullptr) {
        // Failing to add the note must not replace the error it was meant for.
        PyErr_Clear();
    }
    Py_XDECREF(added);
    PyErr_SetRaisedException(error);
}

void rethrow_with_note(const std::string& note) {
    try {
        // Rethrows the exception in flight just to sort it by type, so this must be called from
        // within a catch block.
        throw;
    } catch (pybind11::error_already_set& error) {
        // Puts the error back into the interpreter, where the note is added and from where the
        // final throw picks it up again.
        error.restore();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind on
    } catch (...) {
        object_layer::translate_exception();
    }
    add_note_to_raised_error(note.c_str());
    throw pybind11::error_already_set();
}

}  // namespace circuitcore
