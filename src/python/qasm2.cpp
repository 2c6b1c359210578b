/*
 * Binds OpenQASM 2 reading and writing to Python and turns the core parser's and writer's
 * exceptions into two ValueError subclasses created at registration. Text given by the caller goes
 * through a byte view straight into the parser, while a path is handed on for the parser to open.
 * Both readers share one wrapper that maps a parse failure to its Python error with the position
 * attached. The registered lambdas capture the error classes by value, so each holds its own
 * reference for as long as it exists.
 */
#include "python/qasm2.h"

#include <pybind11/stl.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/qasm2/parse.h"
#include "core/qasm2/write.h"
#include "python/object_layer/guarded_calls.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// A ValueError subclass of this module, with `line` and `column` None until an error has them.
py::object new_error_class(py::module_& module, const char* name, const char* doc) {
    // CPython splits this at the last dot: the part before it becomes the class's `__module__`,
    // the part after it its `__name__`.
    const std::string qualified = std::string("circuitcore.qasm2.") + name;
    py::dict attributes;
    attributes["line"] = py::none();
    attributes["column"] = py::none();
    PyObject* made = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, PyExc_ValueError,
                                               attributes.ptr());
    if (made == nullptr) {
        throw py::error_already_set();
    }
    auto error_class = py::reinterpret_steal<py::object>(made);
    module.add_object(name, error_class);
    return error_class;
}

// Lines count from 1, so 0 means no position: the instance then gets no attributes of its own and
// reads the class's None for both.
[[noreturn]] void raise(const py::object& error_class, const std::string& message,
                        std::size_t line = 0, std::size_t column = 0) {
    py::object error = error_class(message);
    if (line != 0) {
        error.attr("line") = line;
        error.attr("column") = column;
    }
    PyErr_SetObject(error_class.ptr(), error.ptr());
    throw py::error_already_set();
}

// Completes the guard's message: "maximum recursion depth exceeded while reading OpenQASM 2".
constexpr Guard kReading{"while reading OpenQASM 2"};

qasm2::ParseOptions options_of(bool skip_non_unitary, std::vector<std::string> include_path) {
    return qasm2::ParseOptions{skip_non_unitary, std::move(include_path)};
}

// The text's bytes: a str's UTF-8 form or a bytes object's buffer, both owned by `text`, which
// the caller holds; no Python code runs while they are read.
std::string_view text_bytes(const py::object& text, const py::object& parse_error) {
    if (PyUnicode_Check(text.ptr())) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (data == nullptr) {
            // The encoding error must go first, since `raise` calls the error class, and a Python
            // call must not start with an error set.
            PyErr_Clear();
            raise(parse_error, "the text holds a lone surrogate, which has no UTF-8 form");
        }
        // The size comes from Python rather than from a terminator, so a NUL inside the text
        // reaches the parser.
        return {data, static_cast<std::size_t>(size)};
    }
    if (PyBytes_Check(text.ptr())) {
        return {PyBytes_AS_STRING(text.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr()))};
    }
    throw py::type_error(std::string("the text must be str or bytes, not ") +
                         Py_TYPE(text.ptr())->tp_name);
}

}  // namespace

void register_qasm2(py::module_& module) {
    const py::object parse_error =
        new_error_class(module, "QASM2ParseError",
                        "An OpenQASM 2 program that cannot be read: `line` and `column` (from 1) "
                        "say where, or are None.");
    const py::object export_error = new_error_class(
        module, "QASM2ExportError", "A circuit that OpenQASM 2 cannot say, naming the gate.");

    // Only ParseError is mapped here; any other exception passes on to pybind11's own translation.
    auto parsed = [parse_error](auto&& parse) -> CircuitData {
        try {
            return parse();
        } catch (const qasm2::ParseError& error) {
            raise(parse_error, error.what(), error.line, error.column);
        }
    };
    def_guarded(
        module, "qasm2_loads", kReading,
        [parsed, parse_error](const py::object& text, bool skip_non_unitary,
                              std::vector<std::string> include_path) {
            // The view stays valid through the parse because the argument `text` outlives it.
            const std::string_view bytes = text_bytes(text, parse_error);
            const auto options = options_of(skip_non_unitary, std::move(include_path));
            return parsed([&] { return qasm2::parse_text(bytes, options); });
        },
        "The circuit of an OpenQASM 2 program given as str or bytes");
    def_guarded(
        module, "qasm2_load", kReading,
        [parsed](const std::string& path, bool skip_non_unitary,
                 std::vector<std::string> include_path) {
            const auto options = options_of(skip_non_unitary, std::move(include_path));
            return parsed([&] { return qasm2::parse_file(path, options); });
        },
        "The circuit of the OpenQASM 2 program in a file");
    def_guarded(
        module, "qasm2_dumps", kConvertingCircuitArgument,
        [export_error](const CircuitData& circuit) {
            try {
                return qasm2::write_text(circuit);
            } catch (const qasm2::ExportError& error) {
                // No position is passed, so `line` and `column` stay None on an export error.
                raise(export_error, error.what());
            }
        },
        "The circuit as an OpenQASM 2 program");
}

}  // namespace circuitcore
