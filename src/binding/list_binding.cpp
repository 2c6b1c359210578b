// The list and raw overloads of CircuitData::bind_parameters_cpp.

#include <utility>
#include <variant>

#include "model/circuit_data.h"

namespace circuitcore {

void CircuitData::clear_binding_state() {
    // Released last: the tensor's finaliser may run Python code that binds this circuit
    // again, and must find a consistent state.
    pybind11::object released = std::move(param_tensor);
    tensor_bound = false;
    tensor_ptr = 0;
    tensor_shape.clear();
}

// Counts that differ from the number of rotation gates are not errors: surplus values are
// ignored and gates past the last value keep what they hold.
void CircuitData::bind_parameters_cpp(const std::vector<double>& values) {
    clear_binding_state();
    auto next = values.begin();
    for (CircuitInstruction& gate : gates) {
        if (next == values.end()) {
            break;
        }
        if (gate.rotation) {
            gate.param.values = *next++;
        }
    }
}

void CircuitData::bind_parameters_cpp(const std::vector<std::vector<double>>& batches) {
    clear_binding_state();
    auto next = batches.begin();
    for (CircuitInstruction& gate : gates) {
        if (next == batches.end()) {
            break;
        }
        if (!gate.rotation) {
            continue;
        }
        // Assigning into a list the gate already holds reuses its storage.
        if (auto* held = std::get_if<std::vector<double>>(&gate.param.values)) {
            *held = *next++;
        } else {
            gate.param.values = *next++;
        }
    }
}

void CircuitData::bind_parameters_cpp(std::int64_t ptr, std::vector<std::int64_t> shape,
                                      std::int32_t info) {
    clear_binding_state();
    tensor_ptr = ptr;
    tensor_shape = std::move(shape);
    tensor_info = info;
    tensor_bound = true;
}

}  // namespace circuitcore
