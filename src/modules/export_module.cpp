// Entry point of circuitcore._export, the companion of circuitcore.types: functions beyond
// the types module's own registration table. It works on the types module's classes, which
// must be registered first so that signatures name them.

#include <pybind11/pybind11.h>

#include "python/from_columns.h"
#include "python/qasm2.h"
#include "python/to_columns.h"
#include "python/to_gate_tuples.h"

PYBIND11_MODULE(_export, module) {
    pybind11::module_::import("circuitcore.types");
    circuitcore::register_to_gate_tuples(module);
    circuitcore::register_column_format(module);
    circuitcore::register_column_buffers(module);
    circuitcore::register_circuit_from_columns(module);
    circuitcore::register_qasm2(module);
}
