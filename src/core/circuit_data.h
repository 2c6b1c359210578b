#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "core/circuit_instruction.h"
#include "core/parameter_vector.h"

namespace circuitcore {

struct CircuitData {
    std::uint32_t num_qubits = 0;
    // Views point into its buffer: only replace_viewed_elements may replace or resize it.
    GateList gates;
    // Assigned whole only through assign_parameter_vector, which keeps views of `paras` safe.
    ParameterVector parameters;

    // Binding state: written by the binders (python/binders/), read by batch-size inference.
    // `param_tensor` is set only while `tensor_bound` is true.
    pybind11::object param_tensor;
    bool tensor_bound = false;
    std::int64_t tensor_ptr = 0;
    std::vector<std::int64_t> tensor_shape;
    std::int32_t tensor_info = 0;
};

// The class, for the binders to add their methods to (python/binders/register_binders.h).
pybind11::class_<CircuitData> register_circuit_data(pybind11::module_& module);

}  // namespace circuitcore
