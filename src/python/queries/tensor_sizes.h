#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

namespace circuitcore {

struct TensorSizes {
    std::int64_t dimensions = 0;
    std::int64_t dim1_size = 0;  // 0 when there are fewer than 2 dimensions
};

// Reads a torch tensor's dimension count and size of dimension 1, never its data. An object that
// is not a tensor raises pybind11's cast error.
TensorSizes read_tensor_sizes(const pybind11::object& tensor);

}  // namespace circuitcore
