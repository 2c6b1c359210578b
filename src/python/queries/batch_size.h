#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "core/circuit_data.h"

namespace circuitcore {

// Batch size carried by the circuit's bound values, 0 when there is none. Never negative,
// never truncated: tensor sizes are 64-bit.
std::int64_t infer_batch_size_cpp(const CircuitData& circuit);

void register_infer_batch_size(pybind11::module_& module);

}  // namespace circuitcore
