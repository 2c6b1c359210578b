#pragma once

// One reader per kind of value taken from Python, used by every path that reads one. The
// `exact_` readers take the exact types a simulator passes (str, list or tuple of int or float,
// True and False) straight from the objects, run no Python code and return false for anything
// else; the others hand that to pybind11's own conversion, so refusals and hooks stay its own.

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

#include "bindings/object_layer/object_access.h"
#include "core/records.h"

namespace circuitcore {

inline bool exact_list_or_tuple(PyObject* source) {
    return PyList_CheckExact(source) || PyTuple_CheckExact(source);
}

// Inline, so that a record just made is filled without testing what its fields already hold.
// Text: ASCII only.
inline bool exact_text(PyObject* source, CompactString& text) {
    std::string_view ascii;
    if (!object_layer::ascii_text(source, ascii)) {
        return false;
    }
    text = ascii;
    return true;
}

inline bool exact_qubits(PyObject* source, QubitList& qubits) {
    if (!exact_list_or_tuple(source)) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    qubits.clear();
    qubits.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        Py_ssize_t qubit = 0;
        if (!object_layer::compact_int(items[i], qubit) || qubit < 0 || qubit > 0xFFFFFFFF) {
            return false;
        }
        qubits.push_back(static_cast<std::uint32_t>(qubit));
    }
    return true;
}

inline bool exact_flag(PyObject* source, bool& flag) {
    flag = source == Py_True;
    return flag || source == Py_False;
}

// Exactly one value is stored as a single float, any other count as a list.
bool exact_values(PyObject* source, ParameterValues& values);

// As pybind11 converts a std::vector<double> (read_number_lists: a vector of them), with
// `failed_at` set to the index of a refused element. A Python error while reading propagates.
bool read_numbers(PyObject* source, bool convert, std::vector<double>& numbers,
                  Py_ssize_t& failed_at);
bool read_number_lists(PyObject* source, bool convert, std::vector<std::vector<double>>& lists,
                       Py_ssize_t& failed_at);

// The items of a gate tuple; a refusal raises pybind11's cast error (RuntimeError) for the
// field's type, as pybind11::cast does.
void read_text(PyObject* source, CompactString& text);
void read_qubits(PyObject* source, QubitList& qubits);
bool read_flag(PyObject* source);
void read_values(PyObject* source, ParameterValues& values);

// PEP 678 notes that say where a conversion failed ("while converting gate 17 (item 3,
// values)"); the message stays as raised, as callers match it. A note that fails is dropped.
void add_note_to_raised_error(const char* note);
// For a catch block: raises the exception in flight as pybind11 would, with `note` added.
[[noreturn]] void rethrow_with_note(const std::string& note);

}  // namespace circuitcore
