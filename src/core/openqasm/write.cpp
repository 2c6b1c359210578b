/*
 * Turns a circuit into OpenQASM 2 text in one pass over its gates, and throws at the first gate
 * the text could not hold. A gate with a row in the mapping table must match the row's counts; one
 * without a row is treated as opaque and declared at its first use. Both then go through
 * check_values, the parameter list and append_qubits. Declarations are discovered along the way
 * but must precede their use, so they collect apart from the gate lines and are joined ahead of
 * them at the end.
 */
#include "core/openqasm/write.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/openqasm/gate_mapping.h"
#include "core/openqasm/keywords.h"
#include "core/openqasm/write_common.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

namespace {

// The register every qubit is written in.
constexpr std::string_view kRegister = "q";

// Names the reader gives a meaning of its own, so that an opaque gate of that name would not
// read back as itself, and the register's.
bool is_taken(std::string_view name) {
    if (is_keyword(name, Version::Two)) return true;
    for (const GateMapping& row : gate_mappings()) {
        // A row that belongs to neither of these two libraries leaves its name free.
        if ((row.libraries & (kQasm2Builtin | kQelib1)) != 0 && row.qasm_name == name) return true;
    }
    return name == "delay" || name == kRegister;
}

// The shape set by the first gate of an opaque name, which later gates of that name must repeat.
struct Opaque {
    std::size_t num_params;
    std::size_t num_qubits;
};

}  // namespace

std::string write_text(const CircuitData& circuit) {
    std::string body;
    std::string declarations;
    // The keys are views of the gates' names, so the circuit must not change during the pass.
    std::unordered_map<std::string_view, Opaque> opaque;
    body.reserve(circuit.gates.size() * 24);
    // Consecutive gates mostly repeat a name: the row found last is tried first.
    const GateMapping* last = nullptr;
    std::vector<std::uint32_t> qubits;
    std::vector<std::pair<std::uint32_t, std::size_t>> sorted;
    for (std::size_t index = 0; index < circuit.gates.size(); ++index) {
        const CircuitInstruction& gate = circuit.gates[index];
        const std::string_view name = gate.name.view();
        const GateMapping* row = last;
        // A row serves one name and one dagger flag, so a gate's row is not reused for its
        // inverse.
        if (row == nullptr || row->name != name || row->dagger != gate.dagger) {
            row = mapping_for_writing(name, gate.dagger);
        }
        if (!gate.control_states.empty()) {
            refuse(index, name,
                   "control_states " + quoted_text(gate.control_states.view()) +
                       " has no OpenQASM 2 form");
        }
        std::string_view qasm_name;
        std::size_t num_params;
        if (row != nullptr) {
            last = row;
            qasm_name = row->qasm_name;
            num_params = row->num_params;
            // The split is compared, not the total: two targets and no control do not fit a row of
            // one control and one target.
            if (gate.ctrl.size() != row->num_ctrl || gate.target.size() != row->num_target) {
                refuse(index, name,
                       std::to_string(gate.ctrl.size()) + " controls and " +
                           std::to_string(gate.target.size()) + " targets, but " +
                           quoted_text(qasm_name) + " has " + std::to_string(row->num_ctrl) +
                           " and " + std::to_string(row->num_target));
            }
        } else {
            if (gate.dagger) {
                refuse(index, name, "dagger is set, and OpenQASM 2 has no inverse of this gate");
            }
            if (!is_identifier(name, Version::Two)) {
                refuse(index, name,
                       "the name is no OpenQASM 2 identifier (a lower-case letter, then letters, "
                       "digits or '_')");
            }
            // Comes after the table lookup failed, so it catches names the table knows only in
            // another form, such as the written name of a gate called something else here.
            if (is_taken(name)) {
                refuse(index, name, "the name means something else in OpenQASM 2");
            }
            if (!gate.ctrl.empty()) {
                refuse(index, name,
                       "an opaque gate has no controls, and this one has " +
                           std::to_string(gate.ctrl.size()));
            }
            if (gate.target.empty()) {
                refuse(index, name, "a gate needs at least one qubit");
            }
            qasm_name = name;
            // With no row to give the count, the gate's own values do: 0 without the rotation
            // flag, 3 for a list of three, 1 for a single value.
            num_params = !gate.rotation                ? 0
                         : gate.param.values.is_list() ? gate.param.values.list().size()
                                                       : 1;
            // The text shows only the values, so a list of one would look like a single value, and
            // an empty list like no parameters. Longer lists pass.
            if (gate.rotation && num_params <= 1 && gate.param.values.is_list()) {
                refuse(index, name,
                       "a list of " + std::to_string(num_params) + " values reads back as " +
                           (num_params == 0 ? "no rotation" : "a single value"));
            }
            // Emplacing does not overwrite, so `found` holds the first gate's shape when the name
            // is already there.
            const auto [found, added] =
                opaque.emplace(name, Opaque{num_params, gate.target.size()});
            if (added) {
                declarations += "opaque ";
                declarations += name;
                if (num_params > 0) {
                    declarations += '(';
                    // Placeholder names are numbered from 0: a gate `g` with two values and two
                    // targets is declared as `opaque g(p0,p1) q0,q1;`.
                    for (std::size_t p = 0; p < num_params; ++p) {
                        if (p > 0) declarations += ',';
                        declarations += "p";
                        declarations += std::to_string(p);
                    }
                    declarations += ')';
                }
                for (std::size_t q = 0; q < gate.target.size(); ++q) {
                    declarations += q == 0 ? " q" : ",q";
                    declarations += std::to_string(q);
                }
                declarations += ";\n";
            } else if (found->second.num_params != num_params ||
                       found->second.num_qubits != gate.target.size()) {
                refuse(index, name,
                       "an earlier gate of this name has " +
                           std::to_string(found->second.num_params) + " parameters and " +
                           std::to_string(found->second.num_qubits) + " qubits");
            }
        }
        // Must precede the parameter list: it ensures that the gate holds exactly `num_params`
        // finite values, so the loop below can write all it finds.
        check_values(index, gate, num_params, qasm_name, "OpenQASM 2");
        body += qasm_name;
        if (num_params > 0) {
            body += '(';
            const std::span<const double> values = gate.param.values.is_list()
                                                       ? gate.param.values.list()
                                                       : gate.param.values.single_as_span();
            for (std::size_t p = 0; p < values.size(); ++p) {
                if (p > 0) body += ',';
                append_real(body, values[p]);
            }
            body += ')';
        }
        // `qubits` and `sorted` are scratch, declared outside the loop so that their memory is
        // reused from gate to gate.
        append_qubits(body, index, gate, circuit.num_qubits, kRegister, qubits, sorted);
        body += ";\n";
    }
    std::string out = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n";
    out += declarations;
    // Without qubits no register is declared, and none is missed: append_qubits refuses any qubit
    // number when the count is 0.
    if (circuit.num_qubits > 0) {
        out += "qreg ";
        out += kRegister;
        out += '[';
        append_uint(out, circuit.num_qubits);
        out += "];\n";
    }
    out += body;
    return out;
}

}  // namespace circuitcore::qasm2
