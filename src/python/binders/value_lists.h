#pragma once

// Argument types of the two list overloads of bind_parameters_cpp, converted by the readers
// (python/readers/readers.h) as pybind11 converts the std::vector they hold: the accepted
// values, the overload that is chosen and the rendered signature stay pybind11's. Their
// casters are in python/casters.h.

#include <pybind11/pybind11.h>

#include <vector>

namespace circuitcore {

struct ValueList {
    std::vector<double> values;
};

struct BatchList {
    std::vector<std::vector<double>> batches;
};

// A caster's load: reads a one-shot iterable once for both overloads
// (python/binders/one_shot_arguments.h), and in the conversion pass, the last one tried,
// reports the element of a sequence where it stopped (python/binders/element_notes.h).
bool load_argument(PyObject* source, bool convert, ValueList& list);
bool load_argument(PyObject* source, bool convert, BatchList& list);

}  // namespace circuitcore
