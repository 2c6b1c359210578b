#pragma once

// The binders: parameter values into a circuit's rotation gates, or a tensor (or a raw tensor
// description) into its binding state for batch-size inference.

#include <cstdint>
#include <span>
#include <vector>

#include "core/records.h"

namespace circuitcore {

// Counts that differ from the number of rotation gates are not errors: surplus values are
// ignored and gates past the last value keep what they hold.
void bind_parameters_cpp(CircuitData& circuit, std::span<const double> values);
void bind_parameters_cpp(CircuitData& circuit, std::span<const std::vector<double>> batches);

// Records a raw tensor description; the gates are left alone.
void bind_parameters_cpp(CircuitData& circuit, std::int64_t tensor_ptr,
                         std::vector<std::int64_t> tensor_shape, std::int32_t tensor_info);

// Records `tensor` as the circuit's parameter values. Nothing is read from it here;
// batch-size inference reads its sizes when asked.
void bind_parameters_cpp_tensor(CircuitData& circuit, ForeignReference tensor);

// Forgets the bound tensor and any raw description; `tensor_info` is kept. Returns the tensor:
// dropped at once by a caller that ignores it, or kept by one that writes the gates first, so
// that it goes last.
ForeignReference clear_binding_state(CircuitData& circuit);

}  // namespace circuitcore
