#pragma once

#include <string>

namespace circuitcore {

// Number of rotation parameters a gate of this name takes: exact, case-sensitive match
// against a fixed table; 0 for every other name.
int gate_arity(const std::string& name);

}  // namespace circuitcore
