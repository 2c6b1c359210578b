#include "model/circuit_data.h"

#include <pybind11/stl.h>

#include "model/view_lifetime.h"

namespace py = pybind11;

namespace circuitcore {

void register_circuit_data(py::module_& module) {
    py::class_<CircuitData> circuit_class(module, "CircuitData");
    circuit_class.def_readwrite("num_qubits", &CircuitData::num_qubits)
        .def_property(
            "gates",
            [](const CircuitData& circuit) -> const std::vector<CircuitInstruction>& {
                return circuit.gates;
            },
            [](CircuitData& circuit, std::vector<CircuitInstruction> gates) {
                replace_viewed_elements(circuit.gates, std::move(gates));
            },
            py::return_value_policy::reference_internal)
        .def_property(
            "parameters",
            [](const CircuitData& circuit) -> const ParameterVector& { return circuit.parameters; },
            [](CircuitData& circuit, const ParameterVector& parameters) {
                assign_parameter_vector(circuit.parameters, parameters);
            },
            py::return_value_policy::reference_internal);
    register_binders(circuit_class);
}

}  // namespace circuitcore
