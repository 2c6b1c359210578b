/*
 * Exposes the gate record's fields to Python as read-write attributes; `matrix` crosses through
 * the STL and complex converters as a copied list, so changing it means assigning a whole list.
 */
#include "model/circuit_instruction.h"

#include <pybind11/complex.h>
#include <pybind11/stl.h>

#include "model/record_type_slots.h"

namespace py = pybind11;

namespace circuitcore {

void register_circuit_instruction(py::module_& module) {
    // No traverse or clear function is passed: unlike a circuit with its bound tensor, a gate
    // holds no Python object.
    py::class_<CircuitInstruction>(module, "CircuitInstruction", record_type_slots())
        .def_readwrite("name", &CircuitInstruction::name)
        .def_readwrite("matrix", &CircuitInstruction::matrix)
        .def_readwrite("target", &CircuitInstruction::target)
        .def_readwrite("ctrl", &CircuitInstruction::ctrl)
        .def_readwrite("param", &CircuitInstruction::param)
        .def_readwrite("rotation", &CircuitInstruction::rotation)
        .def_readwrite("dagger", &CircuitInstruction::dagger)
        .def_readwrite("control_states", &CircuitInstruction::control_states);
}

}  // namespace circuitcore
