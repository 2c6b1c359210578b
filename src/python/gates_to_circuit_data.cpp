#include "python/gates_to_circuit_data.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/readers/error_notes.h"
#include "python/readers/exact_numbers.h"
#include "python/casters.h"
#include "python/object_layer/guarded_calls.h"
#include "python/object_layer/recursion_guard.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// Each reader takes the common exact types (str, list or tuple of int or float, True and
// False) straight from the objects and hands everything else, including every value it
// declines, to pybind11's conversion, so accepted values and error messages are pybind11's.

// Item `index` of `gate`, borrowed from the tuple; a missing item raises Python's IndexError.
PyObject* item(PyObject* gate, Py_ssize_t index) {
    PyObject* value = PyTuple_GetItem(gate, index);
    if (value == nullptr) {
        throw py::error_already_set();
    }
    return value;
}

void read_string(PyObject* source, CompactString& target) {
    if (PyUnicode_CheckExact(source)) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(source, &size)) {
            target = std::string_view(utf8, static_cast<std::size_t>(size));
            return;
        }
        PyErr_Clear();
    }
    target = py::cast<CompactString>(py::handle(source));
}

bool read_flag(PyObject* source) {
    if (source == Py_True) {
        return true;
    }
    if (source == Py_False) {
        return false;
    }
    return py::cast<bool>(py::handle(source));
}

// Reads an exact int in 0 .. 2^32 - 1; no Python code runs, so the sequence holding it
// cannot change meanwhile.
bool read_qubit(PyObject* source, std::uint32_t& qubit) {
    if (!PyLong_CheckExact(source)) {
        return false;
    }
    if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(source))) {
        const Py_ssize_t value =
            PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(source));
        if (value < 0) {
            return false;
        }
        qubit = static_cast<std::uint32_t>(value);
        return true;
    }
    const unsigned long value = PyLong_AsUnsignedLong(source);
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    qubit = static_cast<std::uint32_t>(value);
    return true;
}

void read_qubits(PyObject* source, QubitList& target) {
    if (exact_list_or_tuple(source)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
        PyObject** items = PySequence_Fast_ITEMS(source);
        target.resize(static_cast<std::size_t>(size));
        Py_ssize_t index = 0;
        while (index < size && read_qubit(items[index], target[static_cast<std::size_t>(index)])) {
            ++index;
        }
        if (index == size) {
            return;
        }
    }
    target = py::cast<QubitList>(py::handle(source));
}

// Exactly one value is stored as a single float, any other count as a list.
void read_values(PyObject* source, ParameterValues& values) {
    // A single value is read without building a list for it.
    double single = 0.0;
    if (exact_list_or_tuple(source) && PySequence_Fast_GET_SIZE(source) == 1 &&
        read_exact_number(PySequence_Fast_ITEMS(source)[0], single)) {
        values = single;
        return;
    }
    std::vector<double> list;
    if (!read_exact_numbers(source, list)) {
        list = py::cast<std::vector<double>>(py::handle(source));
    }
    if (list.size() == 1) {
        values = list.front();
    } else {
        values.assign_list(list);
    }
}

constexpr const char* kItemNames[] = {"name",     "target", "ctrl",          "values",
                                      "rotation", "dagger", "control_states"};

// `reading` is set to each item's index before the item is read, for the error note.
void read_gate(PyObject* gate, CircuitInstruction& instruction, int& reading) {
    // Item 4 is read before item 3: item 3 is only looked at for rotation gates.
    read_string(item(gate, reading = 0), instruction.name);
    read_qubits(item(gate, reading = 1), instruction.target);
    read_qubits(item(gate, reading = 2), instruction.ctrl);
    instruction.rotation = read_flag(item(gate, reading = 4));
    if (instruction.rotation) {
        read_values(item(gate, reading = 3), instruction.param.values);
    }
    if (PyTuple_GET_SIZE(gate) > 5) {
        instruction.dagger = read_flag(item(gate, reading = 5));
    }
    if (PyTuple_GET_SIZE(gate) > 6) {
        PyObject* control_states = item(gate, reading = 6);
        if (control_states != Py_None) {
            read_string(control_states, instruction.control_states);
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

}  // namespace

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
        // length is read anew at every step and each element is held while it is read.
        for (Py_ssize_t index = 0; index < PyList_GET_SIZE(list); ++index) {
            call.begin_step();
            int reading = -1;  // the element as a whole
            try {
                auto element = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list, index));
                py::object gate = element;
                if (!PyTuple_Check(element.ptr())) {
                    gate = py::reinterpret_steal<py::object>(PySequence_Tuple(element.ptr()));
                    if (!gate) {
                        throw py::error_already_set();
                    }
                }
                read_gate(gate.ptr(), circuit.gates.emplace_back(), reading);
            } catch (...) {
                rethrow_with_note(conversion_note(index, reading));
            }
        }
        return circuit;
    } catch (...) {
        call.rethrow();
    }
}

void register_gates_to_circuit_data(py::module_& module) {
    // num_qubits may run __index__
    def_guarded(module, "gates_to_circuit_data", Guard{kConvertingGateList},
                &gates_to_circuit_data);
}

}  // namespace circuitcore
