#pragma once

// The compact value types convert to and from Python exactly as the standard types they
// stand for: a CompactString as a std::string, a ThinVector as a std::vector. Conversion,
// accepted values, error messages and the rendered types are pybind11's own casters'; the
// value types themselves stay free of pybind11.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "model/compact_string.h"
#include "model/thin_vector.h"

namespace pybind11::detail {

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

}  // namespace pybind11::detail
