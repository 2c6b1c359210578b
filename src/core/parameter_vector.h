#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "core/compact_string.h"
#include "core/parameter.h"

namespace circuitcore {

struct ParameterVector {
    CompactString name;
    std::int32_t number = 0;
    // Views point into its buffer: only replace_viewed_elements may replace or resize it.
    std::vector<Parameter> paras;
};

// Assigns all of `source` to `target`, keeping views of the old `paras` elements safe.
void assign_parameter_vector(ParameterVector& target, ParameterVector source);

void register_parameter_vector(pybind11::module_& module);

}  // namespace circuitcore

// Converted as a view, in python/casters.h only.
namespace pybind11::detail {
template <>
struct type_caster<circuitcore::ParameterVector>;
}  // namespace pybind11::detail
