#pragma once

#include <pybind11/pybind11.h>

#include "model/circuit_data.h"

namespace circuitcore {

// Records `tensor` (normally a torch.Tensor) as the circuit's parameter values. Nothing is
// read from it here; batch-size inference reads its sizes when asked.
void bind_parameters_cpp_tensor(CircuitData& circuit, pybind11::object tensor);

}  // namespace circuitcore
