#pragma once

// What the OpenQASM 2 and 3 writers share: their error, numbers in the form that reads back
// exactly, and the checks of a gate's qubits and values.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records.h"

namespace circuitcore::qasm2 {

class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(std::size_t index, std::string_view name, const std::string& why);

// The shortest text that reads back as `value`, with a '.' so that every reader takes it for
// a real.
void append_real(std::string& out, double value);
void append_uint(std::string& out, std::uint32_t value);

// Refuses a rotation flag or a value count that `num_params` does not take, a batch, and a
// value that is not finite; `language` names the version in the messages.
void check_values(std::size_t index, const CircuitInstruction& gate, std::size_t num_params,
                  std::string_view qasm_name, std::string_view language);

// Appends ` r[c0],r[c1],r[t0]...`: the controls, then the targets. Refuses a qubit past the
// circuit or used twice in the gate; `sorted` is scratch for wide gates.
void append_qubits(std::string& out, std::size_t index, const CircuitInstruction& gate,
                   std::uint32_t num_qubits, std::string_view register_name,
                   std::vector<std::uint32_t>& qubits,
                   std::vector<std::pair<std::uint32_t, std::size_t>>& sorted);

}  // namespace circuitcore::qasm2
