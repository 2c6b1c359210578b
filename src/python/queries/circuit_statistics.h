#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "core/circuit_data.h"

namespace circuitcore {

// Sum of the table arities of all rotation gates.
int count_parameters_cpp(const CircuitData& circuit);

// Number of gates whose name equals `name` byte for byte.
int count_gate_cpp(const CircuitData& circuit, const std::string& name);

void register_count_parameters(pybind11::module_& module);
void register_count_gate(pybind11::module_& module);

}  // namespace circuitcore
