#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// Whether `object` is a torch.Tensor or an instance of a subclass.
bool is_tensor(PyObject* object);

// A 1-D or 2-D tensor of real numbers as a table: element (row, column) at `data + row *
// row_stride + column * column_stride` (in elements; a 1-D tensor is one row). A CPU tensor of
// float64 or float32 is read where it lies; any other is copied into `converted` as float64.
// A subclass is read as the tensor it holds: no __torch_function__ runs. Read without running
// Python code, and valid only until Python code runs again.
struct TensorTable {
    std::string problem;  // why it cannot be read so, or empty
    std::int64_t dimensions = 0;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    const void* data = nullptr;
    bool single = false;  // float32, else float64
    std::int64_t row_stride = 0;
    std::int64_t column_stride = 0;
};
TensorTable read_tensor_table(PyObject* tensor, std::vector<double>& converted);

// New 1-D CPU tensors holding a copy of `values` (a new reference).
PyObject* tensor_of(std::span<const std::int64_t> values);
PyObject* tensor_of(std::span<const double> values);

}  // namespace circuitcore
