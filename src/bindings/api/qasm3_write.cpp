/*
 * Binds the OpenQASM 3 writer to Python. qasm3_dumps returns the core's text, or raises the class
 * that qasm3_export_error stored in qasm3_export_error_class; the pointer is null until then, so
 * the class has to be handed over before an export that fails.
 */
#include <string>

#include "bindings/api/registrations.h"
#include "bindings/convert/casters.h"
#include "bindings/convert/qasm_text.h"
#include "bindings/object_layer/guarded_calls.h"
#include "core/openqasm/write_qasm3.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// circuitcore.qasm3's export error class, handed over by that module as it imports. Held for
// the process: no exit handler may touch Python.
PyObject* qasm3_export_error_class = nullptr;

}  // namespace

void register_qasm3_writing(py::module_& module) {
    def_guarded(
        module, "qasm3_export_error", Guard{"while taking the error class"},
        [](const py::type& export_error) {
            // Pairs the incoming class with the address of the slot it fills, since the pointer
            // itself is replaced.
            take_qasm_error_classes({{&export_error, &qasm3_export_error_class}});
        },
        "Takes the class of `circuitcore.qasm3`'s export error, which that module hands over as "
        "it imports, so that the module raises it without importing the package. Raises "
        "TypeError for a class that does not derive from ValueError.");
    def_guarded(
        module, "qasm3_dumps", kConvertingCircuitArgument,
        [](const CircuitData& circuit) {
            try {
                return qasm3::write_text(circuit);
            } catch (const qasm2::ExportError& error) {
                // Raised with its message alone: no line or column is passed, unlike for a parse
                // error.
                raise_qasm_error(qasm3_export_error_class, error.what());
            }
        },
        "The circuit as an OpenQASM 3 program (`circuitcore.qasm3.dumps`).");
}

}  // namespace circuitcore
