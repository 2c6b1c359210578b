#pragma once

// One reader per kind of value taken from Python: number, qubits, text, flag and values. Each
// reads the exact types a simulator passes (str, list or tuple of int or float, True and
// False) straight from the objects and hands every other object to pybind11's own conversion,
// so that the accepted values, the refusals, their messages and the hooks that run stay
// pybind11's. Every path that reads such a value uses these: the gate tuples, the attribute
// setters and the binders' arguments.

#include <pybind11/pybind11.h>

#include <vector>

#include "core/circuit_instruction.h"

namespace circuitcore {

inline bool exact_list_or_tuple(PyObject* source) {
    return PyList_CheckExact(source) || PyTuple_CheckExact(source);
}

// An exact float, or an exact int that converts to a double; no Python code runs.
bool read_exact_number(PyObject* source, double& number);

// A number, as pybind11 converts an argument of type double.
bool read_number(PyObject* source, bool convert, double& number);

// A list of numbers, as pybind11 converts an argument of type std::vector<double> (a list of
// lists: of std::vector<std::vector<double>>). When an element of a sequence is refused,
// `failed_at` is set to its index. A Python error raised while reading propagates.
bool read_numbers(PyObject* source, bool convert, std::vector<double>& numbers,
                  Py_ssize_t& failed_at);
bool read_number_lists(PyObject* source, bool convert, std::vector<std::vector<double>>& lists,
                       Py_ssize_t& failed_at);

// The items of a gate tuple. A refusal raises pybind11's cast error (RuntimeError) for the
// field's type, as pybind11::cast does.
void read_text(PyObject* source, CompactString& text);
void read_qubits(PyObject* source, QubitList& qubits);
bool read_flag(PyObject* source);
// Exactly one value is stored as a single float, any other count as a list.
void read_values(PyObject* source, ParameterValues& values);

}  // namespace circuitcore
