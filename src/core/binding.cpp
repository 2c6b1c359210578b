// A released tensor's finaliser may bind the same circuit again, so every routine here changes
// the fields first and lets the old tensor go last: the finaliser's binding is the one kept.

#include "core/binding.h"

#include <utility>

namespace circuitcore {

ForeignReference clear_binding_state(CircuitData& circuit) {
    ForeignReference released = std::exchange(circuit.param_tensor, {});
    circuit.tensor_bound = false;
    circuit.tensor_ptr = 0;
    circuit.tensor_shape.clear();
    return released;
}

void bind_parameters_cpp(CircuitData& circuit, std::span<const double> values) {
    // The start held in a local: a store into a gate could otherwise alias the span's copy.
    const double* const first = values.data();
    bind_parameters_cpp(circuit, values.size(), [first](std::size_t i) { return first[i]; });
}

void bind_parameters_cpp(CircuitData& circuit, std::span<const std::vector<double>> batches) {
    clear_binding_state(circuit);
    auto next = batches.begin();
    for (CircuitInstruction& gate : circuit.gates) {
        if (next == batches.end()) {
            break;
        }
        if (!gate.rotation) {
            continue;
        }
        // A list of the length the gate already holds reuses its storage.
        gate.param.values.assign_list(*next++);
    }
}

void bind_parameters_cpp(CircuitData& circuit, std::int64_t tensor_ptr,
                         std::vector<std::int64_t> tensor_shape, std::int32_t tensor_info) {
    const ForeignReference released = std::exchange(circuit.param_tensor, {});
    circuit.tensor_ptr = tensor_ptr;
    circuit.tensor_shape = std::move(tensor_shape);
    circuit.tensor_info = tensor_info;
    circuit.tensor_bound = true;
}

void bind_parameters_cpp_tensor(CircuitData& circuit, ForeignReference tensor) {
    circuit.tensor_bound = true;
    std::swap(circuit.param_tensor, tensor);
}

}  // namespace circuitcore
