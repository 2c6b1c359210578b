/*
 * Answers three questions about a circuit for Python: its batch size, its parameter count and how
 * often a gate occurs. The two counts are registered as ordinary bindings and also get a fast
 * front that reads the raw argument array. A front returns null for arguments it does not take,
 * which leaves the call to the ordinary binding.
 */
#include "core/queries.h"

#include <string>
#include <string_view>

#include "bindings/api/registrations.h"
#include "bindings/object_layer/fast_calls.h"
#include "bindings/object_layer/guarded_calls.h"
#include "bindings/object_layer/object_access.h"
#include "bindings/torch/tensor_bridge.h"

namespace circuitcore {

namespace {

PyObject* fast_count_parameters(PyObject* const* arguments, Py_ssize_t count) {
    // count is tested first, so arguments[0] is not read when the call has no arguments.
    const CircuitData* circuit = count == 1 ? exact_record<CircuitData>(arguments[0]) : nullptr;
    return circuit == nullptr ? nullptr : PyLong_FromLong(count_parameters_cpp(*circuit));
}

// An ASCII str only: another is converted as pybind11 converts it.
PyObject* fast_count_gate(PyObject* const* arguments, Py_ssize_t count) {
    const CircuitData* circuit = count == 2 ? exact_record<CircuitData>(arguments[0]) : nullptr;
    std::string_view name;
    if (circuit == nullptr || !object_layer::ascii_text(arguments[1], name)) {
        return nullptr;
    }
    return PyLong_FromLong(count_gate_cpp(*circuit, std::string(name)));
}

}  // namespace

void register_queries(pybind11::module_& module) {
    // The core takes read_tensor_sizes as a callback, so reading the bound tensor stays on the
    // bindings' side.
    def_guarded(
        module, "infer_batch_size_cpp", kConvertingCircuitArgument,
        [](const CircuitData& circuit) { return infer_batch_size_cpp(circuit, read_tensor_sizes); },
        "Infer batch_size from CircuitData (simulator-independent)");
    def_guarded(module, "count_parameters_cpp", kConvertingCircuitArgument, &count_parameters_cpp,
                "Count total parameters of all rotation gates in CircuitData");
    def_guarded(module, "count_gate_cpp", kConvertingCircuitArgument, &count_gate_cpp,
                "Count occurrences of a gate by name in CircuitData");
    // Installed under names that def_guarded has already bound, so these lines come after those
    // registrations.
    FastFront<&fast_count_parameters>::install(module, "count_parameters_cpp");
    FastFront<&fast_count_gate>::install(module, "count_gate_cpp");
}

}  // namespace circuitcore
