#pragma once

#include <pybind11/pybind11.h>

#include "core/queries.h"

namespace circuitcore {

// infer_batch_size_cpp, count_parameters_cpp and count_gate_cpp, in that order.
void register_queries(pybind11::module_& module);

// Reads a bound torch tensor's dimension count and size of dimension 1, never its data
// (tensor_sizes.cpp). An object that is not a tensor raises pybind11's cast error.
TensorSizes read_tensor_sizes(const ForeignReference& tensor);

}  // namespace circuitcore
