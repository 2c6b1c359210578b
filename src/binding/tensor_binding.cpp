#include "binding/tensor_binding.h"

#include <utility>

namespace circuitcore {

void bind_parameters_cpp_tensor(CircuitData& circuit, pybind11::object tensor) {
    // The previous object is released last: its finaliser may run Python code that binds
    // this circuit again, and must find a consistent state.
    circuit.tensor_bound = true;
    std::swap(circuit.param_tensor, tensor);
}

}  // namespace circuitcore
