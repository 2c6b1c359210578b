#pragma once

// When no overload of bind_parameters_cpp fits a list argument, its TypeError carries a note
// naming the element the list overloads stopped at ("while binding element 5"): the one
// furthest in, since the overload that got furthest is the one the caller meant. The list
// casters report where they stopped as they convert (value_lists.h); the method is called
// through `call_adding_note` (registered with guard_calls), which adds the note once
// pybind11's dispatcher has raised its TypeError.

#include <pybind11/pybind11.h>

#include <cstddef>

namespace circuitcore::element_notes {

// Called by an argument caster that failed at element `index`, during the conversion pass.
void record_failure(Py_ssize_t index);

// Calls pybind11's `function`, then adds the note to the TypeError it raised, if any
// element was reported. Calls nest (a hook may bind another circuit): each keeps its own
// record.
PyObject* call_adding_note(PyObject* function, PyObject* const* arguments, std::size_t count,
                           PyObject* keywords);

}  // namespace circuitcore::element_notes
