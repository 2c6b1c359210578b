#pragma once

// Argument types of the two list overloads of bind_parameters_cpp, converted by the readers as
// pybind11 converts the std::vector they hold (casters in bindings/convert/casters.h).

#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>
#include <vector>

namespace circuitcore {

struct ValueList {
    // An exact list or tuple of exact floats is read where it is, by the binder: these are its
    // items, borrowed from the call's argument and valid while no Python code runs. Otherwise
    // empty, and the numbers are converted into `values`.
    std::span<PyObject* const> floats;
    std::vector<double> values;
};

struct BatchList {
    std::vector<std::vector<double>> batches;
};

// A caster's load. Both overloads are tried on the same argument, and reading a one-shot
// iterable (a generator, a map or zip object) exhausts it: it is read once per call, the first
// overload handing its elements to the second. In the conversion pass, the last one tried, the
// element where a sequence stopped is recorded for the error note.
bool load_argument(PyObject* source, bool convert, ValueList& list);
bool load_argument(PyObject* source, bool convert, BatchList& list);

// How the list overloads are called (a GuardedCall): when none fits, the TypeError's note names
// the furthest element they stopped at ("while binding element 5"), as the overload that got
// furthest is the one meant. Calls nest (a hook may bind another circuit): each has its record.
PyObject* call_adding_note(PyObject* function, PyObject* const* arguments, std::size_t count,
                           PyObject* keywords);

}  // namespace circuitcore
