#pragma once

#include <pybind11/pybind11.h>

#include "python/casters.h"

namespace circuitcore {

// The circuit of the columns, given in the table's order as plain torch.Tensor objects (None
// for a missing one), with its binding state cleared. Every tensor's memory is taken and read
// in one pass that runs no Python code. ValueError names the column that the codec refuses or
// that is no 1-D dense CPU tensor of its dtype.
CircuitData from_columns(const pybind11::tuple& tensors);

// The circuit of a circuit file's bytes (bytes, or a buffer such as a memory map, held for
// the call). ValueError for anything that is not such a file, whole and unchanged.
CircuitData load(const pybind11::buffer& file);

void register_from_columns(pybind11::module_& module);

}  // namespace circuitcore
