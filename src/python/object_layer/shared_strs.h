#pragma once

// Python strs for the texts a walk over a circuit reads again and again: each gate's name,
// from a handful of distinct ones. Recent short texts keep their str in a small cache
// (recent_objects.h), and a read hands out another reference to it; a longer text gets a
// new str.

#include <Python.h>

#include <string_view>

namespace circuitcore {

// A new reference to a str of the UTF-8 `text`, of any length, or null with the decoding
// error set, as PyUnicode_DecodeUTF8 gives.
PyObject* text_to_str(std::string_view text);

}  // namespace circuitcore
