#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "core/compact_string.h"
#include "core/parameter_values.h"

namespace circuitcore {

struct Parameter {
    CompactString name;
    // One value, or a batch of values (one per batch element).
    ParameterValues values = 0.0;

    // Scalar view: the value, or the first batch element (0.0 for an empty batch).
    double get_value() const;
    void set_value(double value);
};

// Every record stored in `parameter`, itself first, that Python can hold a view of.
template <typename Visit>
void for_each_record_inside(const Parameter& parameter, Visit&& visit) {
    visit(parameter);
}

void register_parameter(pybind11::module_& module);

}  // namespace circuitcore

// Converted as views, in python/casters.h only: a source that converts one without
// including it fails to compile.
namespace pybind11::detail {
template <>
struct type_caster<circuitcore::Parameter>;
template <>
struct type_caster<std::vector<circuitcore::Parameter>>;
// Converted exactly as a std::string is, in python/casters.h only.
template <>
struct type_caster<circuitcore::CompactString>;
}  // namespace pybind11::detail
