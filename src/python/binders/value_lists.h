#pragma once

// Argument types of the two list overloads of bind_parameters_cpp. Their casters read the
// common case, a list or tuple of exact floats and ints, straight from the objects, and hand
// every other argument to pybind11's own list conversion: the accepted values, the overload
// that is chosen and the rendered signature stay pybind11's.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <utility>
#include <vector>

#include "python/binders/element_notes.h"
#include "python/binders/one_shot_arguments.h"
#include "python/readers/exact_numbers.h"

namespace circuitcore {

struct ValueList {
    std::vector<double> values;
};

struct BatchList {
    std::vector<std::vector<double>> batches;
};

}  // namespace circuitcore

namespace pybind11::detail {

// `LeavesElements`: the overload is followed by another that is tried on the same argument.
template <typename Wrapper, typename Stored, Stored Wrapper::* field, bool LeavesElements>
struct fast_list_caster {
    using generic = make_caster<Stored>;
    PYBIND11_TYPE_CASTER(Wrapper, generic::name);

    bool load(handle source, bool convert) {
        namespace one_shot = circuitcore::one_shot_arguments;
        if (!one_shot::is_one_shot(source.ptr()) || !object_is_convertible_to_std_vector(source)) {
            return load_elements(source, convert);
        }
        if (!convert) {
            return false;  // as pybind11's list conversion: only with implicit conversion
        }
        tuple elements = one_shot::read_once(source);
        if (load_elements(elements, convert)) {
            return true;
        }
        if constexpr (LeavesElements) {
            one_shot::hand_to_next_overload(source, std::move(elements));
        }
        return false;
    }

    static handle cast(const Wrapper& source, return_value_policy policy, handle parent) {
        return generic::cast(source.*field, policy, parent);
    }

private:
    using Element = typename Stored::value_type;

    bool load_elements(handle source, bool convert) {
        if (read_fast(source.ptr(), value.*field)) {
            return true;
        }
        // Only the conversion pass, the last one tried, is the one the note reports, and
        // only a sequence has elements to name.
        if (convert && isinstance<sequence>(source) &&
            object_is_convertible_to_std_vector(source)) {
            return load_naming_failure(source);
        }
        generic conversion;
        if (!conversion.load(source, convert)) {
            return false;
        }
        value.*field = cast_op<Stored&&>(std::move(conversion));
        return true;
    }

    // pybind11's conversion of a sequence (list_caster in pybind11/stl.h), step for step, so
    // that every hook runs as often as there, and in the same order; it also reports the
    // element where it stopped.
    bool load_naming_failure(handle source) {
        Stored& stored = value.*field;
        stored.clear();
        stored.reserve(reinterpret_borrow<sequence>(source).size());
        Py_ssize_t index = 0;
        for (const auto& item : source) {
            make_caster<Element> element;
            if (!element.load(item, true)) {
                circuitcore::element_notes::record_failure(index);
                return false;
            }
            stored.push_back(cast_op<Element&&>(std::move(element)));
            ++index;
        }
        return true;
    }

    static bool read_fast(PyObject* source, std::vector<double>& values) {
        return circuitcore::read_exact_numbers(source, values);
    }

    static bool read_fast(PyObject* source, std::vector<std::vector<double>>& batches) {
        if (!circuitcore::exact_list_or_tuple(source)) {
            return false;
        }
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
        PyObject** items = PySequence_Fast_ITEMS(source);
        batches.resize(static_cast<std::size_t>(size));
        for (Py_ssize_t i = 0; i < size; ++i) {
            if (!circuitcore::read_exact_numbers(items[i], batches[static_cast<std::size_t>(i)])) {
                return false;
            }
        }
        return true;
    }
};

template <>
struct type_caster<circuitcore::ValueList>
    : fast_list_caster<circuitcore::ValueList, std::vector<double>, &circuitcore::ValueList::values,
                       true> {};

template <>
struct type_caster<circuitcore::BatchList>
    : fast_list_caster<circuitcore::BatchList, std::vector<std::vector<double>>,
                       &circuitcore::BatchList::batches, false> {};

}  // namespace pybind11::detail
