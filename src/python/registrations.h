#pragma once

// What the two modules' registration tables call, in their order.

#include <pybind11/pybind11.h>

#include "python/casters.h"

namespace circuitcore {

// Run first by each module's body: hands the core what it keeps for the process (how the
// bound tensor is counted, the spare gate-list block) and registers the exception
// translators, the same in both modules.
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
// FORMAT_VERSION, COLUMNS ((name, torch dtype name) of every column, in order), to_columns (a
// dict from each column's name to a bytearray of its elements), save (the file's bytes),
// from_columns (the circuit of the columns, plain tensors or None in the table's order) and load
// (the circuit of a file's bytes: bytes, or a buffer such as a memory map, held for the call).
// ValueError for what the codec refuses, or a column that is no 1-D dense CPU tensor of its
// dtype.
void register_snapshot(pybind11::module_& module);
// loads, load and dumps of circuitcore.qasm2.
void register_qasm2(pybind11::module_& module);

}  // namespace circuitcore
