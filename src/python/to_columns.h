#pragma once

#include <pybind11/pybind11.h>

namespace circuitcore {

// FORMAT_VERSION, COLUMNS ((name, torch dtype name) of every column, in order), to_columns
// (a dict from each column's name to a bytearray of its elements) and save (the file's bytes).
void register_to_columns(pybind11::module_& module);

}  // namespace circuitcore
