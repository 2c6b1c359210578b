#pragma once

#include <Python.h>

#include <cstddef>
#include <string>

#include "core/queries.h"

namespace circuitcore {

// Reads a bound torch tensor's dimension count and size of dimension 1, never its data. An
// object that is not a tensor raises pybind11's cast error.
TensorSizes read_tensor_sizes(const ForeignReference& tensor);

// A 1-D dense CPU tensor's elements where they lie: element i at `data + i * stride` bytes.
// Read without running Python code, and valid only until Python code runs again.
struct TensorMemory {
    std::string problem;  // why it cannot be read so ("must be 1-D, ..."), or empty
    std::string dtype;    // torch's name: "int64"
    const std::byte* data = nullptr;
    std::size_t count = 0;
    std::size_t stride = 0;
    bool negated = false;  // a lazily negated view
};

// `tensor` must be exactly a torch.Tensor (no subclass, whose hooks could run).
TensorMemory read_tensor_memory(PyObject* tensor);

}  // namespace circuitcore
