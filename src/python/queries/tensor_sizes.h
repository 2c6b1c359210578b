#pragma once

#include "core/queries.h"

namespace circuitcore {

// Reads a bound torch tensor's dimension count and size of dimension 1, never its data. An
// object that is not a tensor raises pybind11's cast error.
TensorSizes read_tensor_sizes(const ForeignReference& tensor);

}  // namespace circuitcore
