#include "model/circuit_data.h"

#include <pybind11/stl.h>

#include "binding/tensor_binding.h"
#include "binding/value_lists.h"
#include "model/view_lifetime.h"

namespace py = pybind11;

namespace circuitcore {

void register_circuit_data(py::module_& module) {
    using RawTensor = void (CircuitData::*)(std::int64_t, std::vector<std::int64_t>, std::int32_t);

    py::class_<CircuitData>(module, "CircuitData")
        .def_readwrite("num_qubits", &CircuitData::num_qubits)
        .def_property(
            "gates",
            [](const CircuitData& circuit) -> const std::vector<CircuitInstruction>& {
                return circuit.gates;
            },
            [](CircuitData& circuit, std::vector<CircuitInstruction> gates) {
                replace_viewed_elements(circuit.gates, std::move(gates));
            })
        .def_property(
            "parameters",
            [](const CircuitData& circuit) -> const ParameterVector& { return circuit.parameters; },
            [](CircuitData& circuit, const ParameterVector& parameters) {
                assign_parameter_vector(circuit.parameters, parameters);
            })
        .def("bind_parameters_cpp",
             [](CircuitData& circuit, const ValueList& values) {
                 circuit.bind_parameters_cpp(values.values);
             })
        .def("bind_parameters_cpp",
             [](CircuitData& circuit, const BatchList& batches) {
                 circuit.bind_parameters_cpp(batches.batches);
             })
        .def("bind_parameters_cpp", static_cast<RawTensor>(&CircuitData::bind_parameters_cpp))
        .def("bind_parameters_cpp_tensor", &bind_parameters_cpp_tensor);
}

}  // namespace circuitcore
