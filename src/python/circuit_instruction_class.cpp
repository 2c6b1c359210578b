/*
 * Exposes a gate's fields as Python attributes. Each member pointer is a template argument, so
 * every attribute gets its own instantiation with the member fixed at compile time. Unlike the
 * circuit's registration, this one returns no class object for adding methods later.
 */
#include "python/record_classes.h"

#include <pybind11/complex.h>

#include "python/object_layer/fast_getters.h"

namespace py = pybind11;

namespace circuitcore {

void register_circuit_instruction(py::module_& module) {
    auto instruction = record_class<CircuitInstruction>(module, "CircuitInstruction");
    def_field<&CircuitInstruction::name>(instruction, "name");
    def_field<&CircuitInstruction::matrix>(instruction, "matrix");
    def_field<&CircuitInstruction::target>(instruction, "target");
    def_field<&CircuitInstruction::ctrl>(instruction, "ctrl");
    def_field<&CircuitInstruction::param>(instruction, "param");
    def_field<&CircuitInstruction::rotation>(instruction, "rotation");
    def_field<&CircuitInstruction::dagger>(instruction, "dagger");
    def_field<&CircuitInstruction::control_states>(instruction, "control_states");
}

}  // namespace circuitcore
