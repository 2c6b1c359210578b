#pragma once

// The one header with pybind11 caster specialisations, included by every Python-side source
// that names a record, so that all convert a record the same way: records stored in others as
// views (bindings/object_layer/record_views.h), qubit lists and matrices as lists, texts as strs.
// `_interchange` makes no view: the table of live views is the types module's own, and a view
// made there would leave its import with an undefined symbol.

#include <pybind11/stl.h>

#include <span>
#include <string_view>
#include <vector>

#include "bindings/convert/value_lists.h"
#include "bindings/object_layer/record_views.h"
#include "core/records.h"

namespace pybind11::detail {

template <typename T, std::uint32_t InlineCapacity>
struct type_caster<circuitcore::SmallVector<T, InlineCapacity>>
    : list_caster<circuitcore::SmallVector<T, InlineCapacity>, T> {};

// The compact value types convert exactly as the standard types they stand for: accepted
// values, error messages and rendered types are those of pybind11's own casters.
template <typename Compact, typename Standard>
struct standard_type_caster {
    using standard = make_caster<Standard>;
    PYBIND11_TYPE_CASTER(Compact, standard::name);

    bool load(handle source, bool convert) {
        standard loaded;
        if (!loaded.load(source, convert)) {
            return false;
        }
        value = cast_op<Standard&>(loaded);  // copied once into the value
        return true;
    }

    static handle cast(const Compact& source, return_value_policy policy, handle parent) {
        return standard::cast(source, policy, parent);
    }
};
// A text is loaded as a view of the str's UTF-8 form or of the bytes' buffer.
template <>
struct type_caster<circuitcore::CompactString>
    : standard_type_caster<circuitcore::CompactString, std::string_view> {};
template <typename T>
struct type_caster<circuitcore::ThinVector<T>>
    : standard_type_caster<circuitcore::ThinVector<T>, std::vector<T>> {};

// Out only: a span of numbers reaches Python as a list.
template <typename T>
struct type_caster<std::span<const T>> : list_caster<std::span<const T>, T> {};

// A circuit is never stored in another record: only its loading is the records' own.
template <>
struct type_caster<circuitcore::CircuitData> : record_view_caster<circuitcore::CircuitData> {};

// The list overloads' arguments render as the std::vector they hold.
template <typename List, typename Rendered>
struct value_list_caster {
    PYBIND11_TYPE_CASTER(List, make_caster<Rendered>::name);
    bool load(handle source, bool convert) {
        return circuitcore::load_argument(source.ptr(), convert, value);
    }
};
template <>
struct type_caster<circuitcore::ValueList>
    : value_list_caster<circuitcore::ValueList, std::vector<double>> {};
template <>
struct type_caster<circuitcore::BatchList>
    : value_list_caster<circuitcore::BatchList, std::vector<std::vector<double>>> {};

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
