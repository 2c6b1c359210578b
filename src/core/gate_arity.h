#pragma once

#include "core/compact_string.h"

namespace circuitcore {

// Number of rotation parameters a gate of this name takes: exact, case-sensitive match
// against a fixed table; 0 for every other name.
int gate_arity(const CompactString& name);

}  // namespace circuitcore
