#pragma once

// The two list overloads of bind_parameters_cpp are tried one after the other on the same
// argument. pybind11's list conversion reads a one-shot iterable (a generator, a map or zip
// object) by exhausting it, so the second overload would find it empty and bind nothing.
// Here such an argument is read once per call: the first overload reads its elements and,
// when it fails, hands them to the second, which takes them over. Between the two, no
// Python code runs, so what is left cannot be for another call.

#include <pybind11/pybind11.h>

namespace circuitcore::one_shot_arguments {

// An iterable that reading exhausts, as opposed to a sequence, set or dict view.
inline bool is_one_shot(PyObject* source) {
    return PySequence_Check(source) == 0 && PyIter_Check(source) != 0;
}

// The elements of `source` as a tuple: those handed over for it by
// `hand_to_next_overload`, else read from it now. What was handed over for any other object
// is dropped. A Python error while reading propagates.
pybind11::tuple read_once(pybind11::handle source);

// Keeps `elements`, read from `source`, for the next overload's `read_once`.
void hand_to_next_overload(pybind11::handle source, pybind11::tuple elements);

}  // namespace circuitcore::one_shot_arguments
