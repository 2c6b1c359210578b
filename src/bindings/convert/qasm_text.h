#pragma once

// What the OpenQASM readers' bindings share: the program's bytes, the options, and the
// raising of the classes that circuitcore.qasm2 and circuitcore.qasm3 hand over.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/openqasm/parse.h"

namespace circuitcore {

// Raises `error_class` with `line` and `column`, or None for them when 0; a plain ValueError
// before the module has handed its classes over.
[[noreturn]] void raise_qasm_error(PyObject* error_class, const std::string& message,
                                   std::size_t line = 0, std::size_t column = 0);

// The text's bytes: a str's UTF-8 form or a bytes object's buffer, both owned by `text`, which
// the caller holds; no Python code runs while they are read. A lone surrogate raises
// `parse_error_class`.
std::string_view qasm_text_bytes(const pybind11::object& text, PyObject* parse_error_class);

// Paths come as bytes, as os.fsencode gives them: any name the system takes.
qasm2::ParseOptions qasm_parse_options(bool skip_non_unitary,
                                       const std::vector<pybind11::bytes>& include_path);

// Takes a module's error classes, each of which must derive from ValueError, into `slots`.
void take_qasm_error_classes(
    std::initializer_list<std::pair<const pybind11::type*, PyObject**>> slots);

}  // namespace circuitcore
