#pragma once

// The commonest OpenQASM 2 statement, `name(number, ...) reg[index], ...;` with single spaces
// at most, read straight from the bytes. Anything else, or anything wrong, is left to the full
// reader, which reads it again and reports what is wrong: this emits nothing and says no
// unless the whole statement is right. parse.h's switch turns it off, for tests.

#include <array>
#include <cstdint>
#include <span>

#include "core/openqasm/definitions.h"
#include "core/openqasm/statements.h"
#include "core/openqasm/symbols.h"

namespace circuitcore::qasm2 {

struct FastCall {
    std::array<double, 4> params;
    std::array<std::uint32_t, 8> qubits;
    const char* end;  // past the ';'
};

// The call of `gate` whose parameters or qubits start at `p`, its name read.
bool read_fast_call(const char* p, const char* end, const Gate& gate, Symbols& symbols,
                    std::span<const Register> qregs, FastCall& call);

}  // namespace circuitcore::qasm2
