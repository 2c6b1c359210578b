#include <pybind11/typing.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "bindings/api/registrations.h"
#include "bindings/convert/gate_tuple.h"
#include "bindings/object_layer/guarded_calls.h"
#include "bindings/object_layer/results.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// Each builder returns a new reference, or null with a Python error set.

// A new tuple of `count` numbers, item `i` made by `make(i)`. Untracked by the collector:
// immutable and holding no container, it can never be part of a cycle.
template <typename Make>
PyObject* tuple_of(std::size_t count, Make&& make) {
    PyObject* result = PyTuple_New(static_cast<Py_ssize_t>(count));
    if (result == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* item = make(i);
        if (item == nullptr) {
            Py_DECREF(result);
            return nullptr;
        }
        PyTuple_SET_ITEM(result, static_cast<Py_ssize_t>(i), item);
    }
    PyObject_GC_UnTrack(result);
    return result;
}

// Qubits as a tuple of ints: immutable like the gate tuple, one allocation fewer than a list.
PyObject* new_qubit_tuple(const QubitList& list) {
    return tuple_of(list.size(),
                    [&list](std::size_t i) { return PyLong_FromUnsignedLong(list[i]); });
}

// A circuit touches few qubits and pairs of qubits, so their tuples recur.
struct ShortQubitList {
    std::uint32_t size;
    std::uint32_t first;
    std::uint32_t second;
    bool operator==(const ShortQubitList&) const = default;
};

RecentObjects<ShortQubitList, 1024> recent_qubit_tuples;

PyObject* qubits(const QubitList& list) {
    if (list.empty()) {
        return Py_GetConstant(Py_CONSTANT_EMPTY_TUPLE);  // the interpreter's single one
    }
    if (list.size() > 2) {
        return new_qubit_tuple(list);
    }
    const ShortQubitList key{static_cast<std::uint32_t>(list.size()), list[0],
                             list.size() == 2 ? list[1] : 0};
    const std::uint64_t hash = ((std::uint64_t{key.first} << 32) | key.second) + key.size;
    return recent_qubit_tuples.find_or_make(key, hash, [&list] { return new_qubit_tuple(list); });
}

PyObject* values(const CircuitInstruction& gate) {
    if (!gate.rotation) {
        return Py_NewRef(Py_None);
    }
    const ParameterValues& held = gate.param.values;
    const auto numbers = held.is_list() ? held.list() : held.single_as_span();
    // A tuple of floats, like the qubits: the gate tuple then holds no container.
    return tuple_of(numbers.size(),
                    [numbers](std::size_t i) { return PyFloat_FromDouble(numbers[i]); });
}

PyObject* gate_tuple(const CircuitInstruction& gate) {
    using namespace gate_tuple;
    PyObject* items[kItems];
    items[kName] = text_to_str(gate.name);
    items[kTarget] = qubits(gate.target);
    items[kCtrl] = qubits(gate.ctrl);
    items[kValues] = values(gate);
    items[kRotation] = PyBool_FromLong(gate.rotation);
    items[kDagger] = PyBool_FromLong(gate.dagger);
    items[kControlStates] = text_to_str(gate.control_states);
    const bool complete = std::ranges::none_of(items, [](PyObject* item) { return !item; });
    PyObject* result = complete ? PyTuple_New(std::ssize(items)) : nullptr;
    if (result == nullptr) {
        for (PyObject* item : items) {
            Py_XDECREF(item);
        }
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < std::ssize(items); ++i) {
        PyTuple_SET_ITEM(result, i, items[i]);
    }
    PyObject_GC_UnTrack(result);  // nothing in it is a container: no cycle can pass it
    return result;
}

// The inverse of gates_to_circuit_data, `values` a tuple of floats for a rotation gate and None
// otherwise. Lost: `matrix`, the parameter's name, a non-rotation gate's values, and whether
// one value was held as a list of one.
py::typing::List<py::tuple> to_gate_tuples(const CircuitData& circuit) {
    const auto& gates = circuit.gates;
    const GcPause pause;
    auto tuples = py::reinterpret_steal<py::typing::List<py::tuple>>(
        PyList_New(static_cast<Py_ssize_t>(gates.size())));
    if (!tuples) {
        throw py::error_already_set();
    }
    for (std::size_t i = 0; i < gates.size(); ++i) {
        PyObject* tuple = gate_tuple(gates[i]);
        if (tuple == nullptr) {
            throw py::error_already_set();
        }
        PyList_SET_ITEM(tuples.ptr(), static_cast<Py_ssize_t>(i), tuple);
    }
    return tuples;
}

}  // namespace

void register_to_gate_tuples(py::module_& module) {
    def_guarded(module, "to_gate_tuples", kConvertingCircuitArgument, &to_gate_tuples,
                "The circuit's instructions as gate tuples, the inverse of gates_to_circuit_data");
}

}  // namespace circuitcore
