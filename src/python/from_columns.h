#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include "python/casters.h"

namespace circuitcore {

// Rebuilds a circuit from the columns of core/column_format.h, given as a dict from each
// column's name to a bytes-like object of its elements, with its binding state cleared. Every
// column is checked before anything is allocated: a missing one, a size that is no whole number
// of elements, counts that disagree, offsets that do not run from 0 up to their data's length,
// a flag other than 0 or 1 and a single value that is not one value raise ValueError naming
// the column; an object without the buffer protocol raises TypeError.
CircuitData circuit_from_columns(
    const pybind11::typing::Dict<pybind11::str, pybind11::object>& buffers);

void register_circuit_from_columns(pybind11::module_& module);

}  // namespace circuitcore
