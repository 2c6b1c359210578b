#pragma once

// What the two modules' registration tables call, in their order.

#include <pybind11/pybind11.h>

#include "bindings/convert/casters.h"

namespace circuitcore {

// Run first by each module's body: hands the core how the bound tensor is counted and the
// spare gate-list block, and registers the exception translators, the same in both modules.
void start_module();

// circuitcore.types: the four record classes, then what names them.
void register_parameter(pybind11::module_& module);
void register_parameter_vector(pybind11::module_& module);
void register_circuit_instruction(pybind11::module_& module);
pybind11::class_<CircuitData> register_circuit_data(pybind11::module_& module);
// The binder methods, after the class's attributes.
void register_binders(pybind11::class_<CircuitData>& circuit_class);
void register_gates_to_circuit_data(pybind11::module_& module);
// infer_batch_size_cpp, count_parameters_cpp and count_gate_cpp, in that order.
void register_queries(pybind11::module_& module);

// circuitcore._interchange
void register_to_gate_tuples(pybind11::module_& module);
// gate_arity: the gate table's arity of a name.
void register_gate_table(pybind11::module_& module);
// FORMAT_VERSION, COLUMNS, to_columns and save (bytes), from_columns (tensors) and load (a
// buffer, held for the call); ValueError for what the codec refuses.
void register_snapshot(pybind11::module_& module);
// loads, load and dumps of circuitcore.qasm2.
void register_qasm2(pybind11::module_& module);
// loads and load of circuitcore.qasm3.
void register_qasm3(pybind11::module_& module);
// dumps of circuitcore.qasm3.
void register_qasm3_writing(pybind11::module_& module);
// ParameterPlan, then parameter_plan and bind.
void register_parameter_plan(pybind11::module_& module);

}  // namespace circuitcore
