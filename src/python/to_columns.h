#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include "python/casters.h"

namespace circuitcore {

// Every field of `circuit` but its binding state, as the columns of
// core/snapshot/column_format.h: a dict from each column's name to a bytearray of its elements.
pybind11::typing::Dict<pybind11::str, pybind11::bytearray> to_columns(const CircuitData& circuit);

// The bytes of the circuit file of `circuit`.
pybind11::bytes save(const CircuitData& circuit);

// FORMAT_VERSION, COLUMNS ((name, torch dtype name) of every column, in order), to_columns
// and save.
void register_to_columns(pybind11::module_& module);

}  // namespace circuitcore
