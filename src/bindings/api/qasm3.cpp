/*
 * Binds OpenQASM 3 reading, from text or from a file, to Python. Both readers build their options,
 * then run the core parser through parsed_qasm3, which raises the class held in
 * qasm3_parse_error_class. That pointer is null until qasm3_errors has been called, so the call
 * must come before any parse that can fail.
 */
#include <pybind11/stl.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/api/registrations.h"
#include "bindings/convert/casters.h"
#include "bindings/convert/qasm_text.h"
#include "bindings/object_layer/guarded_calls.h"
#include "core/openqasm/parse.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// circuitcore.qasm3's parse error class, handed over by that module as it imports
// (qasm3_errors). Held for the process: no exit handler may touch Python.
PyObject* qasm3_parse_error_class = nullptr;

constexpr Guard kReadingQasm3{"while reading OpenQASM 3"};

// The core reports OpenQASM 3 errors with the qasm2 namespace's ParseError, so the class passed
// here is what makes Python see qasm3's own. Nothing is returned after the catch: raise_qasm_error
// must throw.
CircuitData parsed_qasm3(auto&& parse) {
    try {
        return parse();
    } catch (const qasm2::ParseError& error) {
        raise_qasm_error(qasm3_parse_error_class, error.what(), error.line, error.column);
    }
}

}  // namespace

void register_qasm3(py::module_& module) {
    def_guarded(
        module, "qasm3_errors", Guard{"while taking the error classes"},
        [](const py::type& parse_error) {
            take_qasm_error_classes({{&parse_error, &qasm3_parse_error_class}});
        },
        "Takes the class of circuitcore.qasm3's parse error, once, as it imports");
    def_guarded(
        module, "qasm3_loads", kReadingQasm3,
        [](const py::object& text, bool skip_non_unitary,
           const std::vector<py::bytes>& include_path) {
            const std::string_view bytes = qasm_text_bytes(text, qasm3_parse_error_class);
            const auto options = qasm_parse_options(skip_non_unitary, include_path);
            return parsed_qasm3([&] { return qasm2::parse_qasm3_text(bytes, options); });
        },
        "The circuit of an OpenQASM 3 program given as str or bytes");
    def_guarded(
        module, "qasm3_load", kReadingQasm3,
        [](const py::bytes& path, const py::object& filename, bool skip_non_unitary,
           const std::vector<py::bytes>& include_path) {
            const auto options = qasm_parse_options(skip_non_unitary, include_path);
            const std::string file(path);
            try {
                // Errors are handled in two layers: a ParseError becomes a Python error inside
                // parsed_qasm3, and a FileError passes through it to the catch below.
                return parsed_qasm3([&] { return qasm2::parse_qasm3_file(file, options); });
            } catch (const qasm2::FileError& error) {
                // The OSError open() raises, of the subclass its number picks.
                errno = error.number;
                // Takes errno as just set and stores the Python error, which the throw then
                // carries out through pybind11.
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
                throw py::error_already_set();
            }
        },
        "The circuit of the OpenQASM 3 program in a file");
}

}  // namespace circuitcore
