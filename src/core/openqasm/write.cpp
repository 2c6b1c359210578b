#include "core/openqasm/write.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/openqasm/gate_mapping.h"
#include "core/openqasm/keywords.h"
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
        if (row.qasm_name == name) return true;
    }
    return name == "delay" || name == kRegister;
}

[[noreturn]] void refuse(std::size_t index, std::string_view name, const std::string& why) {
    throw ExportError("gate " + std::to_string(index) + " (" + quoted_text(name) + "): " + why);
}

// `digits` as a real: with a '.' before any exponent.
std::string_view with_point(std::string_view digits, char* buffer) {
    if (digits.find('.') != std::string_view::npos) return digits;
    const std::size_t exponent = std::min(digits.find('e'), digits.size());
    char* out =
        std::copy(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(exponent), buffer);
    *out++ = '.';
    *out++ = '0';
    out = std::copy(digits.begin() + static_cast<std::ptrdiff_t>(exponent), digits.end(), out);
    return {buffer, static_cast<std::size_t>(out - buffer)};
}

// The shortest text that reads back as `value`, with a '.' so that every reader takes it for
// a real. Only a value written without one (an integer) has its scientific form compared.
void append_real(std::string& out, double value) {
    char shortest[40];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    const std::string_view digits(shortest, static_cast<std::size_t>(written - shortest));
    if (digits.find('.') != std::string_view::npos) {
        out += digits;
        return;
    }
    char fixed[48];
    char scientific_digits[40];
    char scientific[48];
    const auto end = std::to_chars(scientific_digits, scientific_digits + sizeof scientific_digits,
                                   value, std::chars_format::scientific)
                         .ptr;
    const std::string_view a = with_point(digits, fixed);
    const std::string_view b = with_point(
        {scientific_digits, static_cast<std::size_t>(end - scientific_digits)}, scientific);
    out += b.size() < a.size() ? b : a;
}

void append_uint(std::string& out, std::uint32_t value) {
    char buffer[12];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// Gates up to this many qubits compare each qubit with the earlier ones, the fastest check for
// the gates nearly all circuits hold; wider ones sort.
constexpr std::size_t kSmallGate = 8;

[[noreturn]] void refuse_qubit(std::size_t index, std::string_view name, std::uint32_t qubit,
                               std::uint32_t num_qubits) {
    if (qubit >= num_qubits) {
        refuse(index, name,
               "qubit " + std::to_string(qubit) + " is past the circuit's " +
                   std::to_string(num_qubits) + " qubits");
    }
    refuse(index, name, "qubit " + std::to_string(qubit) + " is used twice");
}

// Refuses a wide gate's first qubit that is past the circuit or used before, the one the
// small gates' check in order finds, in n log n time.
void check_wide_gate(std::size_t index, std::string_view name,
                     std::span<const std::uint32_t> qubits, std::uint32_t num_qubits,
                     std::vector<std::pair<std::uint32_t, std::size_t>>& sorted) {
    std::size_t first = 0;
    while (first < qubits.size() && qubits[first] < num_qubits) ++first;
    sorted.clear();
    for (std::size_t i = 0; i < first; ++i) sorted.emplace_back(qubits[i], i);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        if (sorted[k].first == sorted[k - 1].first) first = std::min(first, sorted[k].second);
    }
    if (first < qubits.size()) refuse_qubit(index, name, qubits[first], num_qubits);
}

struct Opaque {
    std::size_t num_params;
    std::size_t num_qubits;
};

// The values a gate carries, as the reader would give them back for `num_params`.
void check_values(std::size_t index, const CircuitInstruction& gate, std::size_t num_params,
                  std::string_view qasm_name) {
    const ParameterValues& values = gate.param.values;
    if (num_params == 0) {
        if (gate.rotation) {
            refuse(
                index, gate.name,
                "the rotation flag is set, but " + quoted_text(qasm_name) + " takes no parameters");
        }
        return;
    }
    if (!gate.rotation) {
        refuse(index, gate.name,
               "the rotation flag is not set, but " + quoted_text(qasm_name) + " takes " +
                   std::to_string(num_params) + " parameters");
    }
    // A list of as many values as the gate takes is one set, even of one value.
    const std::size_t held = values.is_list() ? values.list().size() : 1;
    if (num_params == 1 && held != 1) {
        refuse(index, gate.name,
               "a batch of " + std::to_string(held) +
                   " values: OpenQASM 2 holds one value per parameter");
    }
    if (held != num_params) {
        refuse(index, gate.name,
               std::to_string(held) + " values, but " + quoted_text(qasm_name) + " takes " +
                   std::to_string(num_params));
    }
    const std::span<const double> list = values.is_list() ? values.list() : values.single_as_span();
    for (const double value : list) {
        if (!std::isfinite(value)) {
            refuse(index, gate.name,
                   "the value " + std::to_string(value) + " has no OpenQASM 2 form");
        }
    }
}

}  // namespace

std::string write_text(const CircuitData& circuit) {
    std::string body;
    std::string declarations;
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
            num_params = !gate.rotation                ? 0
                         : gate.param.values.is_list() ? gate.param.values.list().size()
                                                       : 1;
            if (gate.rotation && num_params <= 1 && gate.param.values.is_list()) {
                refuse(index, name,
                       "a list of " + std::to_string(num_params) + " values reads back as " +
                           (num_params == 0 ? "no rotation" : "a single value"));
            }
            const auto [found, added] =
                opaque.emplace(name, Opaque{num_params, gate.target.size()});
            if (added) {
                declarations += "opaque ";
                declarations += name;
                if (num_params > 0) {
                    declarations += '(';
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
        check_values(index, gate, num_params, qasm_name);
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
        qubits.clear();
        qubits.insert(qubits.end(), gate.ctrl.begin(), gate.ctrl.end());
        qubits.insert(qubits.end(), gate.target.begin(), gate.target.end());
        const bool small = qubits.size() <= kSmallGate;
        if (!small) check_wide_gate(index, name, qubits, circuit.num_qubits, sorted);
        for (std::size_t i = 0; i < qubits.size(); ++i) {
            if (small) {
                if (qubits[i] >= circuit.num_qubits) {
                    refuse_qubit(index, name, qubits[i], circuit.num_qubits);
                }
                for (std::size_t j = 0; j < i; ++j) {
                    if (qubits[j] == qubits[i]) {
                        refuse_qubit(index, name, qubits[i], circuit.num_qubits);
                    }
                }
            }
            body += i == 0 ? ' ' : ',';
            body += kRegister;
            body += '[';
            append_uint(body, qubits[i]);
            body += ']';
        }
        body += ";\n";
    }
    std::string out = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n";
    out += declarations;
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
