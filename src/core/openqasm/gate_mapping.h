#pragma once

// The one table between OpenQASM's gates (the built-ins of each version, qelib1.inc's and
// stdgates.inc's) and this package's gate names. A gate's qubits are its controls first, then
// its targets, in the library's order.

#include <cstdint>
#include <span>
#include <string_view>

namespace circuitcore::qasm2 {

// Where a row's OpenQASM name is defined; a row may be in several.
enum Library : std::uint8_t {
    kQasm2Builtin = 1,
    kQelib1 = 2,
    kQasm3Builtin = 4,
    kStdgates = 8,
};

struct GateMapping {
    std::string_view qasm_name;
    std::string_view name;
    std::uint8_t num_params;
    std::uint8_t num_ctrl;
    std::uint8_t num_target;
    std::uint8_t libraries;
    // sdg, tdg and sxdg: their base gate with `dagger` set.
    bool dagger = false;
    // u0: its one parameter is a duration, which a circuit here has no place for.
    bool drops_params = false;
    // stdgates.inc's CX, phase and cphase: other names of cx, p and cp, read but never written.
    bool alias = false;
};

// Every row.
std::span<const GateMapping> gate_mappings();

// What a name means in each library, or null.
const GateMapping* builtin_mapping(std::string_view qasm_name);
const GateMapping* qelib1_mapping(std::string_view qasm_name);
const GateMapping* qasm3_builtin_mapping(std::string_view qasm_name);
const GateMapping* stdgates_mapping(std::string_view qasm_name);

// The row a gate of this package's `name` and `dagger` is written as, or null: OpenQASM 2
// writes qelib1.inc's names, OpenQASM 3 stdgates.inc's and U.
const GateMapping* mapping_for_writing(std::string_view name, bool dagger);
const GateMapping* qasm3_mapping_for_writing(std::string_view name, bool dagger);

}  // namespace circuitcore::qasm2
