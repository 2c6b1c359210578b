#pragma once

// The one table between OpenQASM 2's gates (qelib1.inc's and the built-ins U and CX) and this
// package's gate names. A gate's qubits are its controls first, then its targets, in
// qelib1.inc's order.

#include <cstdint>
#include <span>
#include <string_view>

namespace circuitcore::qasm2 {

struct GateMapping {
    std::string_view qasm_name;
    std::string_view name;
    std::uint8_t num_params;
    std::uint8_t num_ctrl;
    std::uint8_t num_target;
    // sdg, tdg and sxdg: their base gate with `dagger` set.
    bool dagger = false;
    // u0: its one parameter is a duration, which a circuit here has no place for.
    bool drops_params = false;
    // The row the writer uses for `name` and `dagger` (U and CX have two rows each).
    bool written = true;
};

// Every row; the built-ins U and CX first.
std::span<const GateMapping> gate_mappings();

// The rows qelib1.inc declares, or the built-ins: what a name means, or null.
const GateMapping* builtin_mapping(std::string_view qasm_name);
const GateMapping* qelib1_mapping(std::string_view qasm_name);

// The row a gate of this package's `name` and `dagger` is written as, or null.
const GateMapping* mapping_for_writing(std::string_view name, bool dagger);

}  // namespace circuitcore::qasm2
