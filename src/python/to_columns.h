#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include "python/casters.h"

namespace circuitcore {

// Every field of `circuit` but its binding state, as the columns of core/column_format.h:
// a dict from each column's name to a bytearray of its elements (native byte order, which
// the module's platform fixes as little-endian).
pybind11::typing::Dict<pybind11::str, pybind11::bytearray> column_buffers(
    const CircuitData& circuit);

// FORMAT_VERSION, and COLUMNS: (name, torch dtype name) of every column, in order.
void register_column_format(pybind11::module_& module);
void register_column_buffers(pybind11::module_& module);

}  // namespace circuitcore
