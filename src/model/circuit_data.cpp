#include "model/circuit_data.h"

#include <pybind11/stl.h>

#include "model/record_type_slots.h"
#include "model/view_lifetime.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// The bound tensor is the one Python object a record holds: a tensor that refers back to
// its circuit (or to a view of it) makes a cycle that only these two let the collector see.
int traverse_circuit(PyObject* self, visitproc visit, void* arg) {
    if (const CircuitData* circuit = record_of<CircuitData>(self)) {
        Py_VISIT(circuit->param_tensor.ptr());
    }
    return visit_kept_alive(self, visit, arg);
}

int clear_circuit(PyObject* self) {
    if (CircuitData* circuit = record_of<CircuitData>(self)) {
        pybind11::object released = std::move(circuit->param_tensor);
    }
    return 0;
}

}  // namespace

void register_circuit_data(py::module_& module) {
    py::class_<CircuitData> circuit_class(module, "CircuitData",
                                         record_type_slots(traverse_circuit, clear_circuit));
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
