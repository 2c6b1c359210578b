#pragma once

// Readers for the common case of numbers handed over from Python: exact floats and ints,
// in an exact list or tuple, read straight from the objects. Each returns false for anything
// else, and its caller then uses pybind11's own conversion, so that accepted values and error
// messages stay pybind11's. No Python code runs while they read, so a sequence cannot change
// meanwhile.

#include <pybind11/pybind11.h>

#include <vector>

namespace circuitcore {

inline bool exact_list_or_tuple(PyObject* source) {
    return PyList_CheckExact(source) || PyTuple_CheckExact(source);
}

// An exact float, or an exact int that converts to a double.
bool read_exact_number(PyObject* source, double& number);

// An exact list or tuple of such numbers; `values` is unspecified after a false return.
bool read_exact_numbers(PyObject* source, std::vector<double>& values);

}  // namespace circuitcore
