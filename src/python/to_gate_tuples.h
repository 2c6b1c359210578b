#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include "python/casters.h"

namespace circuitcore {

// The inverse of gates_to_circuit_data: one gate tuple
// (name, target, ctrl, values, rotation, dagger, control_states) per instruction, `values`
// a tuple of floats for a rotation gate and None otherwise; every tuple is immutable and
// untracked by the garbage collector. A gate tuple has no place for an
// instruction's `matrix`, its parameter's name, the values of a gate without the rotation
// flag, or whether one value was held as a list of one.
pybind11::typing::List<pybind11::tuple> to_gate_tuples(const CircuitData& circuit);

void register_to_gate_tuples(pybind11::module_& module);

}  // namespace circuitcore
