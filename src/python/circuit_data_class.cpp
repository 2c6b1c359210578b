#include "python/record_classes.h"

#include "python/object_layer/fast_getters.h"
#include "python/object_layer/view_lifetime.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// The bound tensor is the one Python object a record holds: a tensor that refers back to
// its circuit (or to a view of it) makes a cycle that only these two let the collector see.
int traverse_circuit(PyObject* self, visitproc visit, void* arg) {
    if (const CircuitData* circuit = record_of<CircuitData>(self)) {
        Py_VISIT(static_cast<PyObject*>(circuit->param_tensor.get()));
    }
    return visit_owner(self, visit, arg);
}

int clear_circuit(PyObject* self) {
    if (CircuitData* circuit = record_of<CircuitData>(self)) {
        const ForeignReference released = std::exchange(circuit->param_tensor, {});
    }
    return 0;
}

const GateList& get_gates(const CircuitData& circuit) { return circuit.gates; }

void set_gates(CircuitData& circuit, GateList gates) {
    replace_viewed_elements(circuit.gates, std::move(gates));
}

const ParameterVector& get_parameters(const CircuitData& circuit) { return circuit.parameters; }

void set_parameters(CircuitData& circuit, const ParameterVector& parameters) {
    assign_parameter_vector(circuit.parameters, parameters);
}

}  // namespace

py::class_<CircuitData> register_circuit_data(py::module_& module) {
    auto circuit_class =
        record_class<CircuitData>(module, "CircuitData", traverse_circuit, clear_circuit);
    def_field<&CircuitData::num_qubits>(circuit_class, "num_qubits");
    def_computed<&get_gates, &set_gates>(circuit_class, "gates");
    def_computed<&get_parameters, &set_parameters>(circuit_class, "parameters");
    return circuit_class;
}

}  // namespace circuitcore
