#pragma once

// Argument types of the two list overloads of bind_parameters_cpp, converted by the readers
// (python/readers/readers.h) as pybind11 converts the std::vector they hold: the accepted
// values, the overload that is chosen and the rendered signature stay pybind11's. Their
// casters are in python/casters.h.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

namespace circuitcore {

struct ValueList {
    std::vector<double> values;
};

struct BatchList {
    std::vector<std::vector<double>> batches;
};

// A caster's load. The two overloads are tried one after the other on the same argument, and
// pybind11's list conversion reads a one-shot iterable (a generator, a map or zip object) by
// exhausting it, so the second would find it empty: such an argument is read once per call,
// and the first overload hands its elements to the second. In the conversion pass, the last
// one tried, the element of a sequence where it stopped is recorded for the error note.
bool load_argument(PyObject* source, bool convert, ValueList& list);
bool load_argument(PyObject* source, bool convert, BatchList& list);

}  // namespace circuitcore
