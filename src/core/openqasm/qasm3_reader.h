#pragma once

// OpenQASM 3's statements, on the shared lexer, expressions and definitions: one reader per
// program. Declarations and statements are read in qasm3_reader.cpp, gate calls with their
// modifiers in qasm3_calls.cpp. An input is an operand of the programs of expressions
// (Op::Input, numbered in declaration order); a gate that uses one carries its expressions
// as text in `param.name`, for the parameter plan.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/expr/builder.h"
#include "core/expr/program.h"
#include "core/openqasm/definitions.h"
#include "core/openqasm/expressions.h"
#include "core/openqasm/fast_path.h"
#include "core/openqasm/lexer.h"
#include "core/openqasm/parse.h"
#include "core/openqasm/source.h"
#include "core/openqasm/statements.h"
#include "core/openqasm/symbols.h"

namespace circuitcore::qasm2 {

class Qasm3Reader : private WordOperands {
public:
    explicit Qasm3Reader(const ParseOptions& options);
    CircuitData parse(std::string_view text);

private:
    // A parameter's value at a call: a number, or a program that names an input.
    struct Value {
        double number = 0.0;
        const expr::ExprOp* begin = nullptr;  // null: the number
        const expr::ExprOp* end = nullptr;
    };

    // The modifiers of the call being read.
    struct Modifiers {
        std::vector<bool> controls;  // one per control qubit, true for a positive one
        bool inverse = false;
        std::uint64_t power = 1;  // how many times, at most kMaxGateApplications
    };

    const Token& current() const { return lexer_.current(); }
    Tok kind() const { return lexer_.kind(); }
    void advance() { lexer_.advance(); }
    [[noreturn]] void fail_at(const char* where, const std::string& message) const {
        lexer_.fail_at(where, message);
    }
    [[noreturn]] void fail(const std::string& message) const { lexer_.fail(message); }
    void expect(Tok wanted, const char* what) { lexer_.expect(wanted, what); }
    bool is_word(std::string_view word) const { return lexer_.is_word(word); }

    // qasm3_reader.cpp
    void statements();
    void statement();
    void header();
    void include();
    void include_stdgates(const char* where);
    void add_mapped_gate(const GateMapping& row);
    std::string_view identifier(const char* what);
    void declare(std::string_view name, const char* where, Symbol symbol);
    void qubit_declaration();
    void bit_declaration();
    void old_register_declaration(bool quantum);
    void add_register(bool quantum, std::string_view name, const char* where, std::uint64_t size);
    void input_declaration();
    bool fast_input_declaration();
    void add_input(std::string_view name, const char* where);
    void const_declaration();
    // `float`, `float[64]`, `angle[n]`...: the type's name; `integer_too` takes int and uint.
    std::string_view scalar_type(bool integer_too);
    void gate_definition();
    Cost body_call();
    std::uint32_t body_qubit_list(std::vector<std::uint32_t>* out);
    void barrier();
    void non_unitary(const char* where, std::string_view word);
    void skip_statement();
    expr::ExprOp operand_of(std::string_view word) override;
    // A program that names no input: its value, `where` blamed for a fault.
    double evaluate(const std::vector<expr::ExprOp>& program, const char* where);

    // qasm3_calls.cpp
    void gate_call();
    bool fast_gate_call(std::uint32_t index);
    void read_modifiers(Modifiers& modifiers);
    const Gate& called_gate(std::uint32_t& index);
    Argument argument();
    std::uint64_t argument_list();
    void apply(std::uint32_t index, const Value* values, const std::uint32_t* qubits);
    void expand_programs(std::uint32_t index, const Value* values, const std::uint32_t* qubits);
    void leaf(const Gate& gate, const Value* values, const std::uint32_t* qubits);
    void controlled_phase(const Value& value);
    void set_values(CircuitInstruction& made, std::uint32_t count, const Value* values,
                    bool negate);
    void finish_modifiers(std::size_t first);

    const ParseOptions& options_;
    IncludePath include_path_;
    const bool fast_;
    Lexer lexer_{Version::Three};
    CircuitData circuit_;
    std::deque<std::string> included_;
    std::size_t input_bytes_ = 0;
    bool stdgates_included_ = false;
    bool statement_seen_ = false;
    Symbols symbols_;
    Definitions defs_;
    std::uint32_t gphase_ = 0;  // the gate gphase, in defs_.gates
    std::vector<Register> qregs_;
    std::vector<Register> cregs_;
    std::uint64_t num_qubits_ = 0;
    std::uint64_t num_clbits_ = 0;
    std::uint64_t physical_qubits_ = 0;  // one past the highest `$n` named
    std::vector<std::string_view> input_names_;
    std::vector<double> consts_;
    Scope scope_;
    bool in_body_ = false;
    // The call being applied: where it starts, its modifiers.
    const char* call_at_ = nullptr;
    std::string_view call_name_;
    Modifiers modifiers_;
    const std::uint32_t* controls_ = nullptr;
    // Operations of expressions substituted into definitions so far.
    std::uint64_t substituted_ops_ = 0;
    // Scratch, kept between statements.
    std::vector<Span> spans_;
    std::vector<Argument> args_;
    std::vector<std::uint32_t> qubits_;
    std::vector<expr::ExprOp> ops_;
    std::vector<expr::ExprOp> call_ops_;
    std::vector<ExprRange> call_ranges_;
    std::vector<Value> values_;
    std::vector<double> stack_;
    std::vector<double> numbers_;
    std::string text_;
    expr::Builder builder_;
    // expand_programs' frames: programs of the parameters in prog_ops_.
    struct Frame {
        std::uint32_t gate;
        std::uint32_t next;
        std::size_t params_at;  // in prog_ranges_
        std::size_t qubits_at;  // in frame_qubits_
        std::size_t ops_at;     // in prog_ops_
    };
    std::vector<Frame> frames_;
    std::vector<expr::ExprOp> prog_ops_;
    std::vector<ExprRange> prog_ranges_;
    std::vector<std::uint32_t> frame_qubits_;
    std::vector<Value> leaf_values_;
    std::vector<std::uint32_t> leaf_qubits_;
    std::vector<std::uint32_t> ctrl_scratch_;
    FastCall fast_call_{};
    std::array<expr::ExprOp, 4> fast_ops_{};
};

}  // namespace circuitcore::qasm2
