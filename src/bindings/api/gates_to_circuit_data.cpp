#include <cstdint>
#include <string>

#include "bindings/api/registrations.h"
#include "bindings/convert/gate_tuple.h"
#include "bindings/convert/readers.h"
#include "bindings/object_layer/guarded_calls.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

using namespace gate_tuple;

// Appends the instruction for `element` when it is an exact tuple of exact items, made in
// place; anything else is left to the general path, with the gates as they were. No Python
// code runs. `reading` names the field being made, for a MemoryError's note. Flattened, so
// the readers know the new record's fields are empty (306 to 272 instructions per gate).
[[gnu::flatten]] bool append_exact_gate(PyObject* element, GateList& gates, int& reading) {
    if (!PyTuple_CheckExact(element) || PyTuple_GET_SIZE(element) < kRequired) {
        return false;
    }
    const Py_ssize_t size = PyTuple_GET_SIZE(element);
    PyObject* const* items = &PyTuple_GET_ITEM(element, 0);
    CircuitInstruction& gate = gates.emplace_back();
    const bool exact =
        exact_text(items[reading = kName], gate.name) &&
        exact_qubits(items[reading = kTarget], gate.target) &&
        exact_qubits(items[reading = kCtrl], gate.ctrl) &&
        exact_flag(items[kRotation], gate.rotation) &&
        (!gate.rotation || exact_values(items[reading = kValues], gate.param.values)) &&
        (size <= kDagger || exact_flag(items[kDagger], gate.dagger)) &&
        (size <= kControlStates || items[kControlStates] == Py_None ||
         exact_text(items[reading = kControlStates], gate.control_states));
    if (!exact) {
        gates.pop_back();
        reading = -1;
    }
    return exact;
}

// Item `index` of `gate`, borrowed from the tuple; a missing item raises Python's IndexError.
PyObject* item(PyObject* gate, Py_ssize_t index) {
    PyObject* value = PyTuple_GetItem(gate, index);
    if (value == nullptr) {
        throw py::error_already_set();
    }
    return value;
}

// `reading` is set to each item's index before the item is read, for the error note.
void append_gate(PyObject* element, GateList& gates, int& reading) {
    // Held while it is read: a hook may drop it from the list.
    auto held = py::reinterpret_borrow<py::object>(element);
    if (!PyTuple_Check(element)) {
        held = py::reinterpret_steal<py::object>(PySequence_Tuple(element));
        if (!held) {
            throw py::error_already_set();
        }
    }
    PyObject* gate = held.ptr();
    CircuitInstruction& instruction = gates.emplace_back();
    // The rotation flag is read before the values: they are only looked at for rotation gates.
    read_text(item(gate, reading = kName), instruction.name);
    read_qubits(item(gate, reading = kTarget), instruction.target);
    read_qubits(item(gate, reading = kCtrl), instruction.ctrl);
    instruction.rotation = read_flag(item(gate, reading = kRotation));
    if (instruction.rotation) {
        read_values(item(gate, reading = kValues), instruction.param.values);
    }
    if (PyTuple_GET_SIZE(gate) > kDagger) {
        instruction.dagger = read_flag(item(gate, reading = kDagger));
    }
    if (PyTuple_GET_SIZE(gate) > kControlStates) {
        PyObject* control_states = item(gate, reading = kControlStates);
        if (control_states != Py_None) {
            read_text(control_states, instruction.control_states);
        }
    }
}

constexpr const char* kConvertingGateList = "while converting a gate list";

std::string conversion_note(Py_ssize_t gate, int reading) {
    std::string note = "while converting gate " + std::to_string(gate);
    if (reading >= 0) {
        note += " (item " + std::to_string(reading) + ", " + kItemNames[reading] + ")";
    }
    return note;
}

// Builds a circuit from a list of gate tuples
// (name, target, ctrl, values, rotation[, dagger[, control_states]]).
CircuitData gates_to_circuit_data(py::list gates, int num_qubits) {
    if (num_qubits < 0) {
        throw py::value_error("num_qubits must be non-negative");
    }
    RecursionGuard call(kConvertingGateList);
    try {
        CircuitData circuit;
        circuit.num_qubits = static_cast<std::uint32_t>(num_qubits);
        PyObject* list = gates.ptr();
        circuit.gates.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
        // Python code run by a conversion (an __index__, a generator) may change the list, so its
        // length is read anew at every step.
        Py_ssize_t index = 0;
        int reading = -1;  // the element as a whole
        try {
            for (; index < PyList_GET_SIZE(list); ++index) {
                reading = -1;
                PyObject* element = PyList_GET_ITEM(list, index);
                if (!append_exact_gate(element, circuit.gates, reading)) {
                    call.begin_step();
                    append_gate(element, circuit.gates, reading);
                }
            }
        } catch (...) {
            rethrow_with_note(conversion_note(index, reading));
        }
        return circuit;
    } catch (...) {
        call.rethrow();
    }
}

}  // namespace

void register_gates_to_circuit_data(py::module_& module) {
    // num_qubits may run __index__
    def_guarded(module, "gates_to_circuit_data", Guard{kConvertingGateList},
                &gates_to_circuit_data);
}

}  // namespace circuitcore
