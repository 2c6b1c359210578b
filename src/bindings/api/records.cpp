// The registrations of the four record classes.

#include <pybind11/complex.h>

#include <stdexcept>

#include "bindings/api/registrations.h"
#include "bindings/convert/readers.h"
#include "bindings/object_layer/fast_getters.h"
#include "bindings/object_layer/record_views.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// The stored form decides the Python type: a single 0.5 comes back as the float 0.5, a list of one
// as [0.5].
py::object values_to_python(const Parameter& parameter) {
    if (!parameter.values.is_list()) {
        return py::float_(parameter.values.single());
    }
    return py::cast(parameter.values.list());
}

void values_from_python(Parameter& parameter, const py::object& source) {
    // Covers float and its subclasses, numpy.float64 among them, without going through
    // read_numbers.
    if (PyFloat_Check(source.ptr())) {
        parameter.values = PyFloat_AS_DOUBLE(source.ptr());
        return;
    }
    // Numbers are read into a local first, so that a failed read leaves the parameter's old values
    // in place.
    std::vector<double> batch;
    Py_ssize_t ignored = -1;
    bool read = false;
    // A Python error raised while reading is dropped here and read stays false, so it ends in the
    // same message as a plain refusal.
    try {
        read = read_numbers(source.ptr(), true, batch, ignored);
    } catch (const py::error_already_set&) {
    }
    if (!read) {
        throw std::runtime_error("values must be float, list, or numpy array");
    }
    parameter.values.assign_list(batch);
}

const std::vector<Parameter>& get_paras(const ParameterVector& group) { return group.paras; }

// Python may still hold views of the old elements, which a plain vector assignment would overwrite
// or free; replace_viewed_elements takes care of them.
void set_paras(ParameterVector& group, std::vector<Parameter> paras) {
    replace_viewed_elements(group.paras, std::move(paras));
}

// The bound tensor is the one Python object a record holds: a tensor that refers back to
// its circuit (or to a view of it) makes a cycle that only these two let the collector see.
int traverse_circuit(PyObject* self, visitproc visit, void* arg) {
    if (const CircuitData* circuit = record_of<CircuitData>(self)) {
        // Py_VISIT skips a null tensor, and returns from this function at once when visit gives a
        // nonzero result.
        Py_VISIT(static_cast<PyObject*>(circuit->param_tensor.get()));
    }
    return visit_owner(self, visit, arg);
}

int clear_circuit(PyObject* self) {
    if (CircuitData* circuit = record_of<CircuitData>(self)) {
        // The field is emptied before released goes out of scope and drops the reference. Freeing
        // a tensor can run Python code, and that code then finds the circuit without a tensor, not
        // with one half destroyed.
        const ForeignReference released = std::exchange(circuit->param_tensor, {});
    }
    return 0;
}

const GateList& get_gates(const CircuitData& circuit) { return circuit.gates; }

void set_gates(CircuitData& circuit, GateList gates) {
    replace_viewed_elements(circuit.gates, std::move(gates));
}

const ParameterVector& get_parameters(const CircuitData& circuit) { return circuit.parameters; }

// Keeps views of the old `paras` elements safe.
void set_parameters(CircuitData& circuit, ParameterVector parameters) {
    // Assigning the whole ParameterVector at once would bypass this step for the elements; name
    // and number need no such care and are assigned plainly.
    replace_viewed_elements(circuit.parameters.paras, std::move(parameters.paras));
    circuit.parameters.name = std::move(parameters.name);
    circuit.parameters.number = parameters.number;
}

}  // namespace

void register_parameter(py::module_& module) {
    auto parameter = record_class<Parameter>(module, "Parameter");
    def_field<&Parameter::name>(parameter, "name");
    def_computed<&values_to_python, &values_from_python>(parameter, "values");
    def_computed<&Parameter::get_value, &Parameter::set_value>(parameter, "value");
}

void register_parameter_vector(py::module_& module) {
    auto group = record_class<ParameterVector>(module, "ParameterVector");
    def_field<&ParameterVector::name>(group, "name");
    def_field<&ParameterVector::number>(group, "number");
    // Computed, not a plain field, so that an assignment from Python passes through set_paras.
    def_computed<&get_paras, &set_paras>(group, "paras");
}

void register_circuit_instruction(py::module_& module) {
    auto instruction = record_class<CircuitInstruction>(module, "CircuitInstruction");
    def_field<&CircuitInstruction::name>(instruction, "name");
    def_field<&CircuitInstruction::matrix>(instruction, "matrix");
    def_field<&CircuitInstruction::target>(instruction, "target");
    def_field<&CircuitInstruction::ctrl>(instruction, "ctrl");
    // param is itself a record, so Python gets a view into the instruction, not a copy.
    def_field<&CircuitInstruction::param>(instruction, "param");
    def_field<&CircuitInstruction::rotation>(instruction, "rotation");
    def_field<&CircuitInstruction::dagger>(instruction, "dagger");
    def_field<&CircuitInstruction::control_states>(instruction, "control_states");
}

py::class_<CircuitData> register_circuit_data(py::module_& module) {
    auto circuit_class =
        record_class<CircuitData>(module, "CircuitData", traverse_circuit, clear_circuit);
    def_field<&CircuitData::num_qubits>(circuit_class, "num_qubits");
    // Like paras, bound through a setter so that replacing the gates respects live views of the
    // old ones.
    def_computed<&get_gates, &set_gates>(circuit_class, "gates");
    def_computed<&get_parameters, &set_parameters>(circuit_class, "parameters");
    // Returned so that register_binders can add its methods to the same class.
    return circuit_class;
}

}  // namespace circuitcore
