#pragma once

// How the core's types convert to and from Python: the one header with pybind11 caster
// specialisations. Every Python-side header that names a record includes it rather than the
// record's own header, so every source that converts a record converts it the same way:
// records stored in others reach Python as views (python/object_layer/record_views.h), qubit
// lists and matrices as lists, texts as strs. The companion module `_interchange` does not
// link the views, whose table of live views is the types module's own: a view made there
// would leave its import with an undefined symbol.

#include <pybind11/stl.h>

#include <span>
#include <string_view>
#include <vector>

#include "core/circuit_data.h"
#include "python/object_layer/record_views.h"

namespace pybind11::detail {

template <typename T, std::uint32_t InlineCapacity>
struct type_caster<circuitcore::SmallVector<T, InlineCapacity>>
    : list_caster<circuitcore::SmallVector<T, InlineCapacity>, T> {};

// The compact value types convert exactly as the standard types they stand for: accepted
// values, error messages and rendered types are those of pybind11's own casters.
template <>
struct type_caster<circuitcore::CompactString> {
    // A view of the str's UTF-8 form or of the bytes' buffer, copied once into the value.
    using text = make_caster<std::string_view>;
    PYBIND11_TYPE_CASTER(circuitcore::CompactString, text::name);

    bool load(handle source, bool convert) {
        text loaded;
        if (!loaded.load(source, convert)) {
            return false;
        }
        value = cast_op<std::string_view>(loaded);
        return true;
    }

    static handle cast(const circuitcore::CompactString& source, return_value_policy policy,
                       handle parent) {
        return text::cast(source.view(), policy, parent);
    }
};

template <typename T>
struct type_caster<circuitcore::ThinVector<T>> {
    using list = make_caster<std::vector<T>>;
    PYBIND11_TYPE_CASTER(circuitcore::ThinVector<T>, list::name);

    bool load(handle source, bool convert) {
        list loaded;
        if (!loaded.load(source, convert)) {
            return false;
        }
        value = std::span<const T>(cast_op<std::vector<T>&>(loaded));
        return true;
    }

    static handle cast(const circuitcore::ThinVector<T>& source, return_value_policy policy,
                       handle parent) {
        return list::cast(source, policy, parent);
    }
};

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
