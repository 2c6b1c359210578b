#pragma once

// Writes a circuit as OpenQASM 2: the gates of gate_mapping.h by their qelib1.inc names, any
// other gate whose name is an identifier as an opaque gate. What the language cannot say is
// refused, never written wrongly.

#include <string>

#include "core/openqasm/write_common.h"
#include "core/records.h"

namespace circuitcore::qasm2 {

std::string write_text(const CircuitData& circuit);

}  // namespace circuitcore::qasm2
