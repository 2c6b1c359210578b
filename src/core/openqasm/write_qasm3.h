#pragma once

// Writes a circuit as OpenQASM 3: the gates of gate_mapping.h by their stdgates.inc names, the
// free parameters as `input float[64]` declarations in the parameter plan's order, and each
// named gate's expressions over them. What the language cannot say, or what would not read
// back as itself, is refused with ExportError, never written wrongly.

#include <string>

#include "core/openqasm/write_common.h"
#include "core/records.h"

namespace circuitcore::qasm3 {

std::string write_text(const CircuitData& circuit);

}  // namespace circuitcore::qasm3
