/*
 * Translates between OpenQASM gate names and this package's names through one constant table, read
 * in both directions. Readers search by QASM name within one library; writers search by package
 * name and dagger among the rows their version may write. Both return a pointer into the table,
 * valid for the whole run, or null when no row fits. Compile-time checks over the same rows keep
 * either search from depending on row order.
 */
#include "core/openqasm/gate_mapping.h"

#include <array>

#include "core/gate_table.h"

namespace circuitcore::qasm2 {

namespace {

// Marks a row that both libraries define, so a search in either one finds it.
constexpr std::uint8_t kBoth = kQelib1 | kStdgates;

// stdgates.inc's u1, u2 and u3 differ from qelib1.inc's by a global phase only, which a gate
// of this package does not carry: both map to U1, U2 and U3.
constexpr std::array<GateMapping, 47> kMappings{{
    // qasm   name      params ctrl target libraries
    {"U", "U", 3, 0, 1, kQasm2Builtin | kQasm3Builtin},
    {"CX", "CX", 0, 1, 1, kQasm2Builtin},
    {"u3", "U3", 3, 0, 1, kBoth},
    {"u2", "U2", 2, 0, 1, kBoth},
    {"u1", "U1", 1, 0, 1, kBoth},
    {"cx", "CX", 0, 1, 1, kBoth},
    {"id", "ID", 0, 0, 1, kBoth},
    {"u0", "ID", 1, 0, 1, kQelib1, false, true},
    {"u", "U", 3, 0, 1, kQelib1},
    {"p", "P", 1, 0, 1, kBoth},
    {"x", "X", 0, 0, 1, kBoth},
    {"y", "Y", 0, 0, 1, kBoth},
    {"z", "Z", 0, 0, 1, kBoth},
    {"h", "H", 0, 0, 1, kBoth},
    {"s", "S", 0, 0, 1, kBoth},
    {"sdg", "S", 0, 0, 1, kBoth, true},
    {"t", "T", 0, 0, 1, kBoth},
    {"tdg", "T", 0, 0, 1, kBoth, true},
    {"rx", "RX", 1, 0, 1, kBoth},
    {"ry", "RY", 1, 0, 1, kBoth},
    {"rz", "RZ", 1, 0, 1, kBoth},
    {"sx", "SX", 0, 0, 1, kBoth},
    {"sxdg", "SX", 0, 0, 1, kQelib1, true},
    {"cz", "CZ", 0, 1, 1, kBoth},
    {"cy", "CY", 0, 1, 1, kBoth},
    {"swap", "SWAP", 0, 0, 2, kBoth},
    {"ch", "CH", 0, 1, 1, kBoth},
    {"ccx", "CCX", 0, 2, 1, kBoth},
    {"cswap", "CSWAP", 0, 1, 2, kBoth},
    {"crx", "CRX", 1, 1, 1, kBoth},
    {"cry", "CRY", 1, 1, 1, kBoth},
    {"crz", "CRZ", 1, 1, 1, kBoth},
    {"cu1", "CU1", 1, 1, 1, kQelib1},
    {"cp", "CP", 1, 1, 1, kBoth},
    {"cu3", "CU3", 3, 1, 1, kQelib1},
    {"csx", "CSX", 0, 1, 1, kQelib1},
    {"cu", "CU", 4, 1, 1, kBoth},
    {"rxx", "RXX", 1, 0, 2, kQelib1},
    {"rzz", "RZZ", 1, 0, 2, kQelib1},
    {"rccx", "RCCX", 0, 2, 1, kQelib1},
    {"rc3x", "RC3X", 0, 3, 1, kQelib1},
    {"c3x", "C3X", 0, 3, 1, kQelib1},
    {"c3sqrtx", "C3SQRTX", 0, 3, 1, kQelib1},
    {"c4x", "C4X", 0, 4, 1, kQelib1},
    {"CX", "CX", 0, 1, 1, kStdgates, false, false, true},
    {"phase", "P", 1, 0, 1, kStdgates, false, false, true},
    {"cphase", "CP", 1, 1, 1, kStdgates, false, false, true},
}};

// One shared bit is enough: a row marked kBoth matches a search for kStdgates alone.
bool in(const GateMapping& row, std::uint8_t libraries) { return (row.libraries & libraries) != 0; }

// The rows each writer picks from: u0 only reads, its duration gone.
constexpr bool written_by_qasm2(const GateMapping& row) {
    // Builtin rows lack the kQelib1 bit, so U is written as `u` and CX as `cx`. Without the second
    // test ID would have two candidates, `id` and `u0`.
    return (row.libraries & kQelib1) != 0 && !row.drops_params;
}
constexpr bool written_by_qasm3(const GateMapping& row) {
    // Here U comes from the builtin row, as `u` is in qelib1 only. The alias test leaves `p` for
    // P, `cp` for CP and `cx` for CX, each of which has a second spelling.
    return (row.libraries & (kStdgates | kQasm3Builtin)) != 0 && !row.alias;
}

// Each writer has at most one row per (name, dagger), and no library defines a name twice.
constexpr bool one_row_each() {
    // Compares each row with the whole table, itself included, so a writable row counts itself
    // once and a second match makes 2.
    for (const GateMapping& row : kMappings) {
        int qasm2 = 0;
        int qasm3 = 0;
        for (const GateMapping& other : kMappings) {
            const bool same = other.name == row.name && other.dagger == row.dagger;
            qasm2 += same && written_by_qasm2(other);
            qasm3 += same && written_by_qasm3(other);
            // A QASM name may repeat across libraries that share no bit, as `CX` does: once as a
            // builtin of version 2, once in stdgates.
            if (&other != &row && other.qasm_name == row.qasm_name &&
                (other.libraries & row.libraries) != 0) {
                return false;
            }
        }
        if (qasm2 > 1 || qasm3 > 1) return false;
    }
    return true;
}
// With this held, the first match in the searches below is the only one, and rows can be reordered
// freely.
static_assert(one_row_each());

// A row's parameters are those the gate table gives its name, but for u0's dropped one.
constexpr bool params_as_the_gate_table() {
    for (const GateMapping& row : kMappings) {
        // A name absent from the gate table has arity 0, which suits H or CX. u0 declares 1
        // parameter but maps to ID, so it is compared as 0.
        if ((row.drops_params ? 0 : row.num_params) != arity_in_table(row.name)) return false;
    }
    return true;
}
static_assert(params_as_the_gate_table());

const GateMapping* find(std::string_view qasm_name, std::uint8_t libraries) {
    for (const GateMapping& row : kMappings) {
        if (in(row, libraries) && row.qasm_name == qasm_name) return &row;
    }
    return nullptr;
}

template <typename Pick>
const GateMapping* find_written(std::string_view name, bool dagger, Pick pick) {
    // The dagger flag must match exactly: S with dagger finds `sdg`, while RX with dagger finds
    // nothing and the caller gets null.
    for (const GateMapping& row : kMappings) {
        if (pick(row) && row.dagger == dagger && row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace

std::span<const GateMapping> gate_mappings() { return kMappings; }

// Matches `U` and `CX` only, the names known without an include.
const GateMapping* builtin_mapping(std::string_view qasm_name) {
    return find(qasm_name, kQasm2Builtin);
}

const GateMapping* qelib1_mapping(std::string_view qasm_name) { return find(qasm_name, kQelib1); }

const GateMapping* qasm3_builtin_mapping(std::string_view qasm_name) {
    return find(qasm_name, kQasm3Builtin);
}

// Aliases are found here too: `phase` reads as P, though P is written back as `p`.
const GateMapping* stdgates_mapping(std::string_view qasm_name) {
    return find(qasm_name, kStdgates);
}

const GateMapping* mapping_for_writing(std::string_view name, bool dagger) {
    return find_written(name, dagger, written_by_qasm2);
}

// Null for gates that only qelib1 has, such as CU3 or SX with dagger, even though the version 2
// writer has a row for them.
const GateMapping* qasm3_mapping_for_writing(std::string_view name, bool dagger) {
    return find_written(name, dagger, written_by_qasm3);
}

}  // namespace circuitcore::qasm2
