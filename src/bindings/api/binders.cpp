/*
 * Gives the circuit class its binding methods, for plain values, batches, a raw tensor description
 * and a tensor object. Exact floats have a short route, fast_bind_floats, which returns null
 * without an error for what it does not take and leaves that to the guarded overloads. Both routes
 * for floats end in bind_floats, which reads them straight from the caller's list or tuple.
 */
#include <pybind11/stl.h>

#include <algorithm>
#include <span>

#include "bindings/api/registrations.h"
#include "bindings/convert/readers.h"
#include "bindings/convert/value_lists.h"
#include "bindings/object_layer/fast_calls.h"
#include "bindings/object_layer/guarded_calls.h"
#include "core/binding.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// The items must be floats already, as PyFloat_AS_DOUBLE does not check.
void bind_floats(CircuitData& circuit, std::span<PyObject* const> floats) {
    bind_parameters_cpp(circuit, floats.size(),
                        [floats](std::size_t i) { return PyFloat_AS_DOUBLE(floats[i]); });
}

// Exact floats into a circuit that holds no tensor, whose release could run Python code.
PyObject* fast_bind_floats(PyObject* const* arguments, Py_ssize_t count) {
    CircuitData* circuit = count == 2 ? exact_record<CircuitData>(arguments[0]) : nullptr;
    if (circuit == nullptr || circuit->param_tensor || !exact_list_or_tuple(arguments[1])) {
        return nullptr;
    }
    const std::span<PyObject* const> items(
        PySequence_Fast_ITEMS(arguments[1]),
        static_cast<std::size_t>(PySequence_Fast_GET_SIZE(arguments[1])));
    // Every item is checked before the first write, so a list turned down here leaves the circuit
    // unchanged for the general path.
    if (!std::ranges::all_of(items, [](PyObject* item) { return PyFloat_CheckExact(item); })) {
        return nullptr;
    }
    bind_floats(*circuit, items);
    return Py_NewRef(Py_None);
}

}  // namespace

void register_binders(py::class_<CircuitData>& circuit_class) {
    using RawDescription =
        void (*)(CircuitData&, std::int64_t, std::vector<std::int64_t>, std::int32_t);

    constexpr Guard binding{"while binding parameters", call_adding_note};

    def_guarded(circuit_class, "bind_parameters_cpp", binding,
                [](CircuitData& circuit, const ValueList& values) {
                    // An empty argument comes this way too, since its floats are empty as well.
                    if (values.floats.empty()) {
                        bind_parameters_cpp(circuit, values.values);
                        return;
                    }
                    // Read in place: copying into a vector first cost a store and a load per
                    // value (1.27x the bench's floor at 1e4 gates, 1.75x at 1e3).
                    bind_floats(circuit, values.floats);
                });
    def_guarded(circuit_class, "bind_parameters_cpp", binding,
                [](CircuitData& circuit, const BatchList& batches) {
                    bind_parameters_cpp(circuit, batches.batches);
                });
    // The cast picks one overload of bind_parameters_cpp, whose bare name would be ambiguous.
    def_guarded(circuit_class, "bind_parameters_cpp", binding,
                static_cast<RawDescription>(&bind_parameters_cpp));
    def_guarded(circuit_class, "bind_parameters_cpp_tensor", Guard{"while binding parameters"},
                [](CircuitData& circuit, py::object tensor) {
                    // release gives up the argument's reference and adopt takes it over, so the
                    // count is not touched.
                    bind_parameters_cpp_tensor(circuit,
                                               ForeignReference::adopt(tensor.release().ptr()));
                });
    // Comes after the overloads, as it goes in front of a method that must already exist.
    FastFront<&fast_bind_floats>::install(circuit_class, "bind_parameters_cpp");
}

}  // namespace circuitcore
