#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "model/compact_string.h"
#include "model/parameter_values.h"
#include "model/record_views.h"
#include "model/value_casters.h"

namespace circuitcore {

struct Parameter {
    CompactString name;
    // One value, or a batch of values (one per batch element).
    ParameterValues values = 0.0;

    // Scalar view: the value, or the first batch element (0.0 for an empty batch).
    double get_value() const;
    void set_value(double value);
};

// Every record a Python view can point at inside `parameter` (see view_lifetime.h).
template <typename Visit>
void for_each_viewable(const Parameter& parameter, Visit&& visit) {
    visit(&parameter, record_views::class_of<Parameter>());
}

void register_parameter(pybind11::module_& module);

}  // namespace circuitcore

namespace pybind11::detail {
template <>
struct type_caster<circuitcore::Parameter> : record_view_caster<circuitcore::Parameter> {};
template <>
struct type_caster<std::vector<circuitcore::Parameter>>
    : record_view_list_caster<std::vector<circuitcore::Parameter>, circuitcore::Parameter> {};
}  // namespace pybind11::detail
