#include "core/openqasm/gate_mapping.h"

#include <array>

#include "core/gate_table.h"

namespace circuitcore::qasm2 {

namespace {

constexpr std::size_t kBuiltins = 2;

constexpr std::array<GateMapping, 44> kMappings{{
    // qasm   name      params ctrl target
    {"U", "U", 3, 0, 1, false, false, false},
    {"CX", "CX", 0, 1, 1, false, false, false},
    {"u3", "U3", 3, 0, 1},
    {"u2", "U2", 2, 0, 1},
    {"u1", "U1", 1, 0, 1},
    {"cx", "CX", 0, 1, 1},
    {"id", "ID", 0, 0, 1},
    {"u0", "ID", 1, 0, 1, false, true, false},
    {"u", "U", 3, 0, 1},
    {"p", "P", 1, 0, 1},
    {"x", "X", 0, 0, 1},
    {"y", "Y", 0, 0, 1},
    {"z", "Z", 0, 0, 1},
    {"h", "H", 0, 0, 1},
    {"s", "S", 0, 0, 1},
    {"sdg", "S", 0, 0, 1, true},
    {"t", "T", 0, 0, 1},
    {"tdg", "T", 0, 0, 1, true},
    {"rx", "RX", 1, 0, 1},
    {"ry", "RY", 1, 0, 1},
    {"rz", "RZ", 1, 0, 1},
    {"sx", "SX", 0, 0, 1},
    {"sxdg", "SX", 0, 0, 1, true},
    {"cz", "CZ", 0, 1, 1},
    {"cy", "CY", 0, 1, 1},
    {"swap", "SWAP", 0, 0, 2},
    {"ch", "CH", 0, 1, 1},
    {"ccx", "CCX", 0, 2, 1},
    {"cswap", "CSWAP", 0, 1, 2},
    {"crx", "CRX", 1, 1, 1},
    {"cry", "CRY", 1, 1, 1},
    {"crz", "CRZ", 1, 1, 1},
    {"cu1", "CU1", 1, 1, 1},
    {"cp", "CP", 1, 1, 1},
    {"cu3", "CU3", 3, 1, 1},
    {"csx", "CSX", 0, 1, 1},
    {"cu", "CU", 4, 1, 1},
    {"rxx", "RXX", 1, 0, 2},
    {"rzz", "RZZ", 1, 0, 2},
    {"rccx", "RCCX", 0, 2, 1},
    {"rc3x", "RC3X", 0, 3, 1},
    {"c3x", "C3X", 0, 3, 1},
    {"c3sqrtx", "C3SQRTX", 0, 3, 1},
    {"c4x", "C4X", 0, 4, 1},
}};

// Each (name, dagger) has exactly one written row.
constexpr bool one_written_row_each() {
    for (const GateMapping& row : kMappings) {
        int written = 0;
        for (const GateMapping& other : kMappings) {
            written += other.written && other.name == row.name && other.dagger == row.dagger;
        }
        if (written != 1) return false;
    }
    return true;
}
static_assert(one_written_row_each());

// A row's parameters are those the gate table gives its name, but for u0's dropped one.
constexpr bool params_as_the_gate_table() {
    for (const GateMapping& row : kMappings) {
        if ((row.drops_params ? 0 : row.num_params) != arity_in_table(row.name)) return false;
    }
    return true;
}
static_assert(params_as_the_gate_table());

const GateMapping* find(std::span<const GateMapping> rows, std::string_view qasm_name) {
    for (const GateMapping& row : rows) {
        if (row.qasm_name == qasm_name) return &row;
    }
    return nullptr;
}

}  // namespace

std::span<const GateMapping> gate_mappings() { return kMappings; }

const GateMapping* builtin_mapping(std::string_view qasm_name) {
    return find(std::span(kMappings).first(kBuiltins), qasm_name);
}

const GateMapping* qelib1_mapping(std::string_view qasm_name) {
    return find(std::span(kMappings).subspan(kBuiltins), qasm_name);
}

const GateMapping* mapping_for_writing(std::string_view name, bool dagger) {
    for (const GateMapping& row : kMappings) {
        if (row.written && row.dagger == dagger && row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace circuitcore::qasm2
