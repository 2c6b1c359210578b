/*
 * Binds the core's OpenQASM 2 readers and writer to Python and turns their parse, file and export
 * errors into Python exceptions. Reading from text and from a file share one path: options are
 * built, the core parses inside the parsed wrapper, and a ParseError leaves as the class held in
 * parse_error_class. Writing does the same with ExportError and export_error_class. Both class
 * pointers start null and are filled by qasm2_errors, so that call has to come before any read or
 * write that can fail.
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
#include "core/openqasm/write.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// circuitcore.qasm2's two error classes, handed over by that module as it imports
// (qasm2_errors), so that no error has to import the package. Held for the process: no exit
// handler may touch Python.
PyObject* parse_error_class = nullptr;
PyObject* export_error_class = nullptr;

constexpr Guard kReading{"while reading OpenQASM 2"};

}  // namespace

void register_qasm2(py::module_& module) {
    def_guarded(
        module, "qasm2_errors", Guard{"while taking the error classes"},
        [](const py::type& parse_error, const py::type& export_error) {
            take_qasm_error_classes(
                {{&parse_error, &parse_error_class}, {&export_error, &export_error_class}});
        },
        "Takes the classes of circuitcore.qasm2's parse and export errors, once, as it imports");
    // Declared to return a circuit, with no return after the catch, so raise_qasm_error must leave
    // by throwing. The bindings capture this lambda by value because they outlive the call to
    // register_qasm2.
    auto parsed = [](auto&& parse) -> CircuitData {
        try {
            return parse();
        } catch (const qasm2::ParseError& error) {
            raise_qasm_error(parse_error_class, error.what(), error.line, error.column);
        }
    };
    def_guarded(
        module, "qasm2_loads", kReading,
        [parsed](const py::object& text, bool skip_non_unitary,
                 const std::vector<py::bytes>& include_path) {
            // The view owns no characters; text, held as a parameter, keeps its object alive until
            // parse_text returns.
            const std::string_view bytes = qasm_text_bytes(text, parse_error_class);
            const auto options = qasm_parse_options(skip_non_unitary, include_path);
            return parsed([&] { return qasm2::parse_text(bytes, options); });
        },
        "The circuit of an OpenQASM 2 program given as str or bytes");
    def_guarded(
        module, "qasm2_load", kReading,
        [parsed](const py::bytes& path, const py::object& filename, bool skip_non_unitary,
                 const std::vector<py::bytes>& include_path) {
            const auto options = qasm_parse_options(skip_non_unitary, include_path);
            // path holds the bytes to open; filename serves only as the name given in the OSError.
            const std::string file(path);
            try {
                return parsed([&] { return qasm2::parse_file(file, options); });
            } catch (const qasm2::FileError& error) {
                // The OSError open() raises, of the subclass its number picks.
                errno = error.number;
                // Reads errno, so no call that could change it may come between. With ENOENT, for
                // example, Python gets a FileNotFoundError naming filename.
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
                throw py::error_already_set();
            }
        },
        "The circuit of the OpenQASM 2 program in a file");
    def_guarded(
        module, "qasm2_fast_path", Guard{"while setting the fast path"},
        [](bool enabled) {
            // Read before the switch, so that a test can put the old setting back.
            const bool was = qasm2::fast_path();
            qasm2::set_fast_path(enabled);
            return was;
        },
        "For tests: turns the readers' fast paths on or off; returns what they were");
    def_guarded(
        module, "qasm2_dumps", kConvertingCircuitArgument,
        [](const CircuitData& circuit) {
            try {
                return qasm2::write_text(circuit);
            } catch (const qasm2::ExportError& error) {
                raise_qasm_error(export_error_class, error.what());
            }
        },
        "The circuit as an OpenQASM 2 program");
}

}  // namespace circuitcore
