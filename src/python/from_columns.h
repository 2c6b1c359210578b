#pragma once

#include <pybind11/pybind11.h>

namespace circuitcore {

// from_columns (the circuit of the columns, plain tensors or None in the table's order) and
// load (the circuit of a file's bytes: bytes, or a buffer such as a memory map, held for the
// call). ValueError for what the codec refuses, or a column that is no 1-D dense CPU tensor of
// its dtype.
void register_from_columns(pybind11::module_& module);

}  // namespace circuitcore
