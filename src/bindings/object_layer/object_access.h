#pragma once

// What the readers need from CPython's object layout and pybind11's private conversions. The
// readers of exact objects run no Python code, so a container holding the object cannot change.

#include <pybind11/stl.h>

#include <string_view>
#include <utility>

#include "bindings/object_layer/pybind11_internals.h"

namespace circuitcore::object_layer {

// An exact int small enough to be stored inline (CPython's compact form).
inline bool compact_int(PyObject* source, Py_ssize_t& value) {
    if (!PyLong_CheckExact(source) ||
        !PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(source))) {
        return false;
    }
    value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(source));
    return true;
}

// An exact str of ASCII text, whose bytes are its UTF-8 form.
inline bool ascii_text(PyObject* source, std::string_view& text) {
    if (!PyUnicode_CheckExact(source) || !PyUnicode_IS_COMPACT_ASCII(source)) {
        return false;
    }
    text = {static_cast<const char*>(PyUnicode_DATA(source)),
            static_cast<std::size_t>(PyUnicode_GET_LENGTH(source))};
    return true;
}

// pybind11's conversion of `source` to T, as an argument of that type gets it.
template <typename T>
bool pybind11_load(PyObject* source, bool convert, T& target) {
    pybind11::detail::make_caster<T> caster;
    if (!caster.load(source, convert)) {
        return false;
    }
    target = pybind11::detail::cast_op<T&&>(std::move(caster));
    return true;
}

// What pybind11's list conversion takes: a sequence other than str and bytes, and, with
// implicit conversion, generators, sets, dict views, map and zip objects.
inline bool pybind11_takes_as_list(PyObject* source) {
    return pybind11::detail::object_is_convertible_to_std_vector(source);
}

// For a catch block: sets the Python error for the exception in flight, as pybind11 does.
inline void translate_exception() { pybind11::detail::try_translate_exceptions(); }

}  // namespace circuitcore::object_layer
