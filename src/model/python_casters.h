#pragma once

// How the model's types convert to and from Python. The record headers only declare these
// casters, so that a source converting a record must include this header, and every source
// that converts one converts it the same way: records stored in others reach Python as views
// (pyobjects/record_views.h), qubit lists as lists.
//
// The companion module `_export` never includes it, and so can never cast a record: it does
// not link the views, whose table of live views is the types module's own.

#include <pybind11/stl.h>

#include "model/circuit_data.h"
#include "pyobjects/record_views.h"

namespace pybind11::detail {

template <typename T, std::uint32_t InlineCapacity>
struct type_caster<circuitcore::SmallVector<T, InlineCapacity>>
    : list_caster<circuitcore::SmallVector<T, InlineCapacity>, T> {};

template <>
struct type_caster<circuitcore::Parameter> : record_view_caster<circuitcore::Parameter> {};
template <>
struct type_caster<std::vector<circuitcore::Parameter>>
    : record_view_list_caster<std::vector<circuitcore::Parameter>, circuitcore::Parameter> {};
template <>
struct type_caster<circuitcore::ParameterVector>
    : record_view_caster<circuitcore::ParameterVector> {};
template <>
struct type_caster<circuitcore::CircuitInstruction>
    : record_view_caster<circuitcore::CircuitInstruction> {};
template <>
struct type_caster<circuitcore::GateList>
    : record_view_list_caster<circuitcore::GateList, circuitcore::CircuitInstruction> {};

}  // namespace pybind11::detail
