// The binding state: the tensor binder, the raw overload of bind_parameters_cpp, and the
// routine that clears it.
//
// A released tensor's finaliser may run Python code that binds the same circuit again, so
// every routine here changes the fields first and lets go of the old object last: the
// finaliser then finds a consistent state, and its binding is the one that stays.

#include <utility>

#include "python/binders/binders.h"

namespace circuitcore {

void clear_binding_state(CircuitData& circuit) {
    pybind11::object released = std::move(circuit.param_tensor);
    circuit.tensor_bound = false;
    circuit.tensor_ptr = 0;
    circuit.tensor_shape.clear();
}

void bind_parameters_cpp(CircuitData& circuit, std::int64_t tensor_ptr,
                         std::vector<std::int64_t> tensor_shape, std::int32_t tensor_info) {
    pybind11::object released = std::move(circuit.param_tensor);
    circuit.tensor_ptr = tensor_ptr;
    circuit.tensor_shape = std::move(tensor_shape);
    circuit.tensor_info = tensor_info;
    circuit.tensor_bound = true;
}

void bind_parameters_cpp_tensor(CircuitData& circuit, pybind11::object tensor) {
    circuit.tensor_bound = true;
    std::swap(circuit.param_tensor, tensor);
}

}  // namespace circuitcore
