#pragma once

// OpenQASM 2's statements, on the shared lexer, expressions and definitions: one reader per
// program. The declarations are read in qasm2_reader.cpp, the calls in qasm2_calls.cpp.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/expr/builder.h"
#include "core/expr/number.h"
#include "core/openqasm/definitions.h"
#include "core/openqasm/expressions.h"
#include "core/openqasm/fast_path.h"
#include "core/openqasm/lexer.h"
#include "core/openqasm/parse.h"
#include "core/openqasm/source.h"
#include "core/openqasm/statements.h"
#include "core/openqasm/symbols.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

class Qasm2Reader : private WordOperands {
public:
    Qasm2Reader(const ParseOptions& options)
        : options_(options), include_path_(options.include_path), fast_(fast_path()) {
        for (const GateMapping& row : gate_mappings()) {
            if (builtin_mapping(row.qasm_name) == &row) {
                add_mapped_gate(row);
            }
        }
    }

    CircuitData parse(std::string_view text) {
        refuse_oversized(text);
        input_bytes_ = text.size();
        // An instruction takes some 25 bytes of text; a guess that a program of comments
        // makes too large costs address space, not written memory, and is bounded.
        circuit_.gates.reserve(std::min<std::size_t>(text.size() / 24, std::size_t{1} << 20));
        lexer_.push({}, text);
        statements();
        circuit_.num_qubits = static_cast<std::uint32_t>(num_qubits_);
        return std::move(circuit_);
    }

private:
    const Token& current() const { return lexer_.current(); }
    Tok kind() const { return lexer_.kind(); }
    void advance() { lexer_.advance(); }
    [[noreturn]] void fail_at(const char* where, const std::string& message) const {
        lexer_.fail_at(where, message);
    }
    [[noreturn]] void fail(const std::string& message) const { lexer_.fail(message); }
    void expect(Tok wanted, const char* what) { lexer_.expect(wanted, what); }
    bool is_keyword(std::string_view word) const { return lexer_.is_word(word); }
    static std::string describe(const Token& token) { return Lexer::describe(token); }

    // An identifier as the language allows it: a lower-case letter first.
    std::string_view identifier(const char* what) {
        if (kind() != Tok::Id) {
            fail(std::string("expected ") + what + ", found " + describe(current()));
        }
        const std::string_view name = current().text();
        if (!is_lower(name[0]) && name != "U" && name != "CX") {
            fail(quoted_text(name) +
                 ": identifiers start with a lower-case letter (only U and CX do not)");
        }
        advance();
        return name;
    }

    // ---- Statements ------------------------------------------------------------------------

    void statements();

    void statement();

    void include();

    void include_qelib1(const char* where);

    void add_mapped_gate(const GateMapping& row);

    std::uint32_t num_gates() const { return static_cast<std::uint32_t>(defs_.gates.size()); }

    void declare(std::string_view name, const char* where, Symbol symbol);

    void register_declaration(bool quantum);

    // `name (params) qubits`, shared by gate and opaque; leaves the scope's names filled.
    std::string_view gate_signature(const char*& where);

    void scope_name(bool parameter, const char* what);

    void opaque_declaration();

    void add_gate(std::string_view name, const char* where, const Gate& gate);

    void gate_definition();

    const Gate& called_gate(std::uint32_t& index);

    // One call in a definition's body; returns its cost, its expressions' operations counted.
    Cost body_call();

    // The qubit names of a call in a body, as numbers; appended to `out` unless null.
    std::uint32_t body_qubit_list(std::vector<std::uint32_t>* out);

    template <typename Each>
    std::uint32_t parameter_list(Each&& each) {
        return read_parameter_list(lexer_, each);
    }

    // A parameter of the definition being read; outside one, no name is an operand.
    expr::ExprOp operand_of(std::string_view word) override;

    // Runs a program without inputs; `where` is blamed for a fault.
    double evaluate(const std::vector<expr::ExprOp>& program, const char* where);

    // ---- Gate calls ------------------------------------------------------------------------

    // An argument `reg` or `reg[i]` of the kind wanted.
    Argument argument(SymbolKind wanted, const char* what);

    // Arguments separated by commas into args_; returns the broadcast size: that of the whole
    // registers, which must agree, or 1.
    std::uint64_t argument_list(SymbolKind wanted, const char* what);

    void gate_call();

    bool fast_gate_call();

    void apply(std::uint32_t index, const double* params, const std::uint32_t* qubits,
               const char* where) {
        const Gate& gate = defs_.gates[index];
        if (gate.kind != GateKind::Defined) {
            Definitions::emit(gate, params, qubits, circuit_);
            return;
        }
        const expr::Fault fault =
            defs_.expand(index, params, qubits,
                         [this](const Gate& leaf, const double* values, const std::uint32_t* on) {
                             Definitions::emit(leaf, values, on, circuit_);
                         });
        if (fault != expr::Fault::None) fail_at(where, expr::fault_message(fault));
    }

    // ---- measure, reset, if ----------------------------------------------------------------

    void non_unitary(std::string_view word);

    void measure_or_reset(std::string_view word);

    void refuse_unless_skipped(const char* where, std::string_view word) const;

    // ---- State -----------------------------------------------------------------------------

    const ParseOptions& options_;
    IncludePath include_path_;
    const bool fast_;
    Lexer lexer_{Version::Two};
    CircuitData circuit_;
    std::deque<std::string> included_;
    std::size_t input_bytes_ = 0;
    bool qelib1_included_ = false;
    Symbols symbols_;
    Definitions defs_;
    std::vector<Register> qregs_;
    std::vector<Register> cregs_;
    std::uint64_t num_qubits_ = 0;
    std::uint64_t num_clbits_ = 0;
    Scope scope_;
    bool in_body_ = false;
    // Scratch, kept between statements so that a statement allocates nothing.
    std::vector<Span> spans_;
    std::vector<Argument> args_;
    std::vector<double> call_params_;
    std::vector<std::uint32_t> qubits_;
    FastCall fast_call_{};
    std::vector<expr::ExprOp> ops_;
    std::vector<double> stack_;
    expr::Builder builder_;
};

}  // namespace circuitcore::qasm2
