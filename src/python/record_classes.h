#pragma once

// The registrations of the four record classes. Including this header brings the casters
// with the records (python/casters.h), so that every source that converts a record converts
// it the same way.

#include <pybind11/pybind11.h>

#include "python/casters.h"

namespace circuitcore {

void register_parameter(pybind11::module_& module);
void register_parameter_vector(pybind11::module_& module);
void register_circuit_instruction(pybind11::module_& module);
// The class, for the binders to add their methods to (python/binders/register_binders.h).
pybind11::class_<CircuitData> register_circuit_data(pybind11::module_& module);

// Assigns all of `source` to `target`, keeping views of the old `paras` elements safe.
void assign_parameter_vector(ParameterVector& target, ParameterVector source);

}  // namespace circuitcore
