#include <pybind11/stl.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/api/registrations.h"
#include "bindings/convert/casters.h"
#include "bindings/object_layer/guarded_calls.h"
#include "core/openqasm/parse.h"
#include "core/openqasm/write.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// circuitcore.qasm2's two error classes, handed over by that module as it imports
// (qasm2_errors), so that no error has to import the package. Held for the process: no exit
// handler may touch Python.
PyObject* parse_error_class = nullptr;
PyObject* export_error_class = nullptr;

// Raises `error_class` with `line` and `column`, or None for them when 0; a plain ValueError
// before circuitcore.qasm2 has handed its classes over.
[[noreturn]] void raise(PyObject* error_class, const std::string& message, std::size_t line = 0,
                        std::size_t column = 0) {
    if (error_class == nullptr) {
        throw py::value_error(message);
    }
    const py::object none = py::none();
    py::object error = py::handle(error_class)(message, line == 0 ? none : py::int_(line),
                                               column == 0 ? none : py::int_(column));
    PyErr_SetObject(error_class, error.ptr());
    throw py::error_already_set();
}

constexpr Guard kReading{"while reading OpenQASM 2"};

// Paths come as bytes, as os.fsencode gives them: any name the system takes.
qasm2::ParseOptions options_of(bool skip_non_unitary, const std::vector<py::bytes>& include_path) {
    qasm2::ParseOptions options{skip_non_unitary, {}};
    for (const py::bytes& folder : include_path) options.include_path.emplace_back(folder);
    return options;
}

// The text's bytes: a str's UTF-8 form or a bytes object's buffer, both owned by `text`, which
// the caller holds; no Python code runs while they are read.
std::string_view text_bytes(const py::object& text) {
    if (PyUnicode_Check(text.ptr())) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (data == nullptr) {
            PyErr_Clear();
            raise(parse_error_class, "the text holds a lone surrogate, which has no UTF-8 form");
        }
        return {data, static_cast<std::size_t>(size)};
    }
    if (PyBytes_Check(text.ptr())) {
        return {PyBytes_AS_STRING(text.ptr()),
                static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr()))};
    }
    throw py::type_error(std::string("the text must be str or bytes, not ") +
                         Py_TYPE(text.ptr())->tp_name);
}

}  // namespace

void register_qasm2(py::module_& module) {
    def_guarded(
        module, "qasm2_errors", Guard{"while taking the error classes"},
        [](const py::type& parse_error, const py::type& export_error) {
            for (const py::type& error_class : {parse_error, export_error}) {
                if (PyObject_IsSubclass(error_class.ptr(), PyExc_ValueError) != 1) {
                    throw py::type_error("the error classes must derive from ValueError");
                }
            }
            Py_XSETREF(parse_error_class, Py_NewRef(parse_error.ptr()));
            Py_XSETREF(export_error_class, Py_NewRef(export_error.ptr()));
        },
        "Takes the classes of circuitcore.qasm2's parse and export errors, once, as it imports");
    auto parsed = [](auto&& parse) -> CircuitData {
        try {
            return parse();
        } catch (const qasm2::ParseError& error) {
            raise(parse_error_class, error.what(), error.line, error.column);
        }
    };
    def_guarded(
        module, "qasm2_loads", kReading,
        [parsed](const py::object& text, bool skip_non_unitary,
                 const std::vector<py::bytes>& include_path) {
            const std::string_view bytes = text_bytes(text);
            const auto options = options_of(skip_non_unitary, include_path);
            return parsed([&] { return qasm2::parse_text(bytes, options); });
        },
        "The circuit of an OpenQASM 2 program given as str or bytes");
    def_guarded(
        module, "qasm2_load", kReading,
        [parsed](const py::bytes& path, const py::object& filename, bool skip_non_unitary,
                 const std::vector<py::bytes>& include_path) {
            const auto options = options_of(skip_non_unitary, include_path);
            const std::string file(path);
            try {
                return parsed([&] { return qasm2::parse_file(file, options); });
            } catch (const qasm2::FileError& error) {
                // The OSError open() raises, of the subclass its number picks.
                errno = error.number;
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
                throw py::error_already_set();
            }
        },
        "The circuit of the OpenQASM 2 program in a file");
    def_guarded(
        module, "_qasm2_fast_path", Guard{"while setting the fast path"},
        [](bool enabled) {
            const bool was = qasm2::fast_path();
            qasm2::set_fast_path(enabled);
            return was;
        },
        "For tests: turns the OpenQASM 2 reader's fast path on or off; returns what it was");
    def_guarded(
        module, "qasm2_dumps", kConvertingCircuitArgument,
        [](const CircuitData& circuit) {
            try {
                return qasm2::write_text(circuit);
            } catch (const qasm2::ExportError& error) {
                raise(export_error_class, error.what());
            }
        },
        "The circuit as an OpenQASM 2 program");
}

}  // namespace circuitcore
