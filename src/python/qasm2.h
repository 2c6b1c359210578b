#pragma once

#include <pybind11/pybind11.h>

namespace circuitcore {

// loads, load and dumps of circuitcore.qasm2, with its two errors.
void register_qasm2(pybind11::module_& module);

}  // namespace circuitcore
