#pragma once

#include <cstdint>
#include <vector>

#include "core/circuit_instruction.h"
#include "core/foreign_reference.h"
#include "core/parameter_vector.h"

namespace circuitcore {

struct CircuitData {
    std::uint32_t num_qubits = 0;
    // Views point into its buffer: only replace_viewed_elements may replace or resize it.
    GateList gates;
    // Assigned whole only by the `parameters` setter, which keeps views of `paras` safe.
    ParameterVector parameters;

    // Binding state: written by the binders (core/binding.h), read by batch-size inference.
    // `param_tensor` (the bound tensor) is set only while `tensor_bound` is true.
    ForeignReference param_tensor;
    bool tensor_bound = false;
    std::int64_t tensor_ptr = 0;
    std::vector<std::int64_t> tensor_shape;
    std::int32_t tensor_info = 0;
};

}  // namespace circuitcore
