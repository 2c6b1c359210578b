#pragma once

#include <pybind11/pybind11.h>

#include "python/casters.h"

namespace circuitcore {

// Builds a circuit from a list of gate tuples
// (name, target, ctrl, values, rotation[, dagger[, control_states]]).
CircuitData gates_to_circuit_data(pybind11::list gates, int num_qubits);

void register_gates_to_circuit_data(pybind11::module_& module);

}  // namespace circuitcore
