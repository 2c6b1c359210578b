#pragma once

#include <pybind11/pybind11.h>

namespace circuitcore {

// infer_batch_size_cpp, count_parameters_cpp and count_gate_cpp, in that order.
void register_queries(pybind11::module_& module);

}  // namespace circuitcore
