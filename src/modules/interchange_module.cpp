// Entry point of circuitcore._interchange, the package's own functions: it turns circuits into
// other forms (gate tuples, columns, OpenQASM 2 and 3) and back, on the types module's classes
// (registered first, so that signatures name them), reads the gate table, and compiles
// parameter names into plans.

#include <pybind11/pybind11.h>

#include "bindings/api/registrations.h"
#include "bindings/object_layer/guarded_calls.h"

PYBIND11_MODULE(_interchange, module) {
    pybind11::module_::import("circuitcore.types");
    circuitcore::start_module();
    circuitcore::register_to_gate_tuples(module);
    circuitcore::register_gate_table(module);
    circuitcore::register_snapshot(module);
    circuitcore::register_qasm2(module);
    circuitcore::register_qasm3(module);
    circuitcore::register_qasm3_writing(module);
    circuitcore::register_parameter_plan(module);
    circuitcore::require_guarded(module);
}
