#pragma once

// The commonest OpenQASM 2 statement, `name(number, ...) reg[index], ...;` with single spaces
// at most, read straight from the bytes. Anything else, or anything wrong, is left to the full
// reader, which reads it again and reports what is wrong: this emits nothing and says no
// unless the whole statement is right. parse.h's switch turns it off, for tests.

#include <array>
#include <cstdint>
#include <numbers>
#include <span>

#include "core/expr/number.h"
#include "core/openqasm/characters.h"
#include "core/openqasm/definitions.h"
#include "core/openqasm/keywords.h"
#include "core/openqasm/statements.h"
#include "core/openqasm/symbols.h"

namespace circuitcore::qasm2 {

struct FastCall {
    std::array<double, 4> params;
    // OpenQASM 3: the input a parameter names, or -1 for a number.
    std::array<std::int64_t, 4> inputs;
    std::array<std::uint32_t, 8> qubits;
    const char* end;  // past the ';'
};

namespace fast {
// `[-](number | pi)` with a blank around it at most; false for anything else.
[[gnu::always_inline]] inline bool fast_operand(const char*& p, const char* end, double& value) {
    if (p < end && *p == ' ') ++p;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (end - p >= 2 && p[0] == 'p' && p[1] == 'i' && (end - p == 2 || !is_id_char(p[2]))) {
        value = std::numbers::pi;
        p += 2;
    } else {
        if (p == end || !(is_digit(*p) || *p == '.')) return false;
        // Leading zeros are left to the full reader, which refuses them in an integer.
        if (*p == '0' && end - p > 1 && is_digit(p[1])) return false;
        const std::size_t size = expr::read_literal({p, static_cast<std::size_t>(end - p)}, value);
        if (size == 0) return false;
        p += size;
    }
    if (negative) value = -value;
    if (p < end && *p == ' ') ++p;
    return true;
}
}  // namespace fast

// The call of `gate` whose parameters or qubits start at `p`, its name read. In OpenQASM 3,
// a parameter may also be an input's name alone, and names hold what its names hold. Inline,
// one copy per reader: a call per statement would cost a tenth of the reading.
template <Version version>
[[gnu::always_inline]] inline bool read_fast_call(const char* p, const char* end, const Gate& gate,
                                                  Symbols& symbols, std::span<const Register> qregs,
                                                  FastCall& call) {
    auto skip_blank = [&] {
        if (p < end && *p == ' ') ++p;
    };
    std::array<double, 4>& params = call.params;
    std::uint32_t num_params = 0;
    skip_blank();
    if (p < end && *p == '(') {
        ++p;
        for (;;) {
            if (num_params == params.size()) return false;
            if constexpr (version == Version::Three) {
                call.inputs[num_params] = -1;
                const char* name = p;
                const std::size_t size = name_length(p, end, version);
                const Symbol* input = size == 0 ? nullptr : symbols.find({name, size});
                if (input != nullptr && input->kind == SymbolKind::Input && p + size < end &&
                    (p[size] == ',' || p[size] == ')')) {
                    p += size;
                    call.inputs[num_params] = input->index;
                    ++num_params;
                    if (*p++ == ')') break;
                    continue;
                }
            }
            // Products and quotients of numbers and pi, as Qiskit writes them, evaluated left
            // to right as the full reader does.
            if (!fast::fast_operand(p, end, params[num_params])) return false;
            while (p < end && (*p == '*' || *p == '/')) {
                const char op = *p++;
                double right = 0.0;
                if (!fast::fast_operand(p, end, right) || (op == '/' && right == 0.0)) {
                    return false;
                }
                params[num_params] =
                    op == '*' ? params[num_params] * right : params[num_params] / right;
            }
            ++num_params;
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == ')') {
                ++p;
                break;
            }
            return false;
        }
    }
    if (num_params != gate.num_params || gate.num_qubits > call.qubits.size()) return false;
    std::uint32_t num_qubits = 0;
    for (;;) {
        skip_blank();
        const char* name = p;
        if constexpr (version == Version::Two) {
            if (p == end || !is_lower(*p)) return false;
            while (p < end && is_id_char(*p)) ++p;
        } else {
            p += name_length(p, end, version);
        }
        const Symbol* reg = symbols.find({name, static_cast<std::size_t>(p - name)});
        if (reg == nullptr || reg->kind != SymbolKind::QReg || p == end || *p != '[') {
            return false;
        }
        ++p;
        std::uint64_t index = 0;
        const char* digits = p;
        while (p < end && is_digit(*p) && p - digits < 10) {
            index = index * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        const Register& bounds = qregs[reg->index];
        if (p == digits || (*digits == '0' && p - digits > 1) || p == end || *p != ']' ||
            index >= bounds.size || num_qubits == gate.num_qubits) {
            return false;
        }
        ++p;
        const std::uint32_t qubit = bounds.first + static_cast<std::uint32_t>(index);
        for (std::uint32_t i = 0; i < num_qubits; ++i) {
            if (call.qubits[i] == qubit) return false;
        }
        call.qubits[num_qubits++] = qubit;
        skip_blank();
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        if (p < end && *p == ';') {
            ++p;
            break;
        }
        return false;
    }
    call.end = p;
    return num_qubits == gate.num_qubits;
}

}  // namespace circuitcore::qasm2
