#pragma once

// When no overload of bind_parameters_cpp fits a list argument, its TypeError carries a note
// naming the element the list overloads stopped at ("while binding element 5"): the one
// furthest in, since the overload that got furthest is the one the caller meant.

#include <pybind11/pybind11.h>

namespace circuitcore::element_notes {

// Called by an argument caster that failed at element `index`, during the conversion pass.
void record_failure(Py_ssize_t index);

// Patches the dispatcher of `method`, a pybind11 method of `owner`, so that its calls add the
// note to their TypeError.
void wrap_dispatcher(pybind11::handle owner, const char* method);

}  // namespace circuitcore::element_notes
