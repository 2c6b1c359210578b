/*
 * Reads an OpenQASM 2 program statement by statement, keeping gates and registers in one symbol
 * table and included files on the lexer's stack. Registers get consecutive ranges of qubit or bit
 * numbers as they are declared. A gate definition is not expanded when read: its calls, parameter
 * expressions and qubit numbers are appended to shared flat arrays in defs_, and the gate keeps
 * the range of its calls and their summed cost. Names must be declared before they are used, since
 * each is looked up the moment it is read.
 */
#include "core/openqasm/qasm2_reader.h"

#include <limits>

#include "core/user_text.h"

namespace circuitcore::qasm2 {

using expr::ExprOp;
using expr::Op;

void Qasm2Reader::statements() {
    bool first = true;
    for (;;) {
        if (kind() == Tok::End) {
            // Depth 1 is the outermost text, so its end is the end of the program.
            if (lexer_.depth() == 1) return;
            lexer_.pop();  // an included file ends; the include's ';' is current
            advance();
            continue;
        }
        if (is_keyword("OPENQASM")) {
            if (!first || lexer_.depth() > 1) {
                fail("the OPENQASM header must come first");
            }
            advance();
            // The version is compared as spelled: 2.0 and 2 pass, 2.00 does not.
            if ((kind() != Tok::Real && kind() != Tok::Int) ||
                (current().text() != "2.0" && current().text() != "2")) {
                fail("only OpenQASM 2.0 is supported, not " + describe(current()));
            }
            advance();
            expect(Tok::Semi, "';'");
        } else if (is_keyword("include")) {
            include();
        } else {
            statement();
        }
        // Set after an include too, so a header that follows one is refused.
        first = false;
    }
}

void Qasm2Reader::statement() {
    if (kind() != Tok::Id) {
        fail("expected a statement, found " + describe(current()));
    }
    const std::string_view word = current().text();
    if (same_text(word, "qreg") || same_text(word, "creg")) {
        register_declaration(same_text(word, "qreg"));
    } else if (same_text(word, "gate")) {
        gate_definition();
    } else if (same_text(word, "opaque")) {
        opaque_declaration();
    } else if (same_text(word, "barrier")) {
        // It takes every qubit it names at once: its registers are not paired, and their
        // sizes may differ.
        advance();
        for (;;) {
            // The range is not kept, as a barrier adds nothing to the circuit; the call still
            // checks that the register exists and the index is in range.
            argument(SymbolKind::QReg, "a qubit argument");
            if (kind() != Tok::Comma) break;
            advance();
        }
        expect(Tok::Semi, "';'");
    } else if (same_text(word, "measure") || same_text(word, "reset") || same_text(word, "if")) {
        non_unitary(word);
    } else if (!fast_ || !fast_gate_call()) {
        // A fast attempt that gave up has not advanced, so the gate name is still the current
        // token.
        gate_call();
    }
}

void Qasm2Reader::include() {
    const char* where = current().begin;
    advance();
    if (kind() != Tok::Str) {
        fail("expected a file name in double quotes, found " + describe(current()));
    }
    // The token includes both quotes; this drops them.
    const std::string name(current().begin + 1, current().size - 2);
    advance();
    // The ';' is checked but left current. For a file that gets pushed, statements() steps over it
    // once that file has ended.
    if (kind() != Tok::Semi) {
        fail("expected ';', found " + describe(current()));
    }
    // This name never reaches the disk: its gates come from the built-in mapping table.
    if (name == "qelib1.inc") {
        include_qelib1(where);
        advance();
        return;
    }
    // The outermost text has depth 1, so a limit of 3 lets depths 1 to 3 include another file and
    // refuses a fourth level of includes.
    if (lexer_.depth() > kMaxIncludeDepth) {
        fail_at(where, "includes nest more than " + std::to_string(kMaxIncludeDepth) +
                           " deep (an include cycle?)");
    }
    std::string text = read_include(lexer_, include_path_, where, name, input_bytes_);
    // Adds up over all included files, and a file included twice counts twice.
    input_bytes_ += text.size();
    // The lexer goes on reading this text after the function returns, so the reader has to own it
    // before it is pushed.
    included_.push_back(std::move(text));
    lexer_.push(name, included_.back());
}

void Qasm2Reader::include_qelib1(const char* where) {
    // A second include of qelib1.inc does nothing; without this its gates would clash with
    // themselves.
    if (qelib1_included_) return;
    qelib1_included_ = true;
    for (const GateMapping& row : gate_mappings()) {
        // Where rows share a name, only the one that qelib1_mapping() picks is added, so that a
        // name stands for one gate.
        if (qelib1_mapping(row.qasm_name) == &row) {
            if (symbols_.contains(row.qasm_name)) {
                fail_at(where, "qelib1.inc defines " + quoted_text(row.qasm_name) +
                                   ", which is already defined");
            }
            add_mapped_gate(row);
        }
    }
}

void Qasm2Reader::add_mapped_gate(const GateMapping& row) {
    // The index is taken before the gate is pushed, so it is the place the gate is about to get.
    // The two steps must keep this order.
    symbols_.add(row.qasm_name, Symbol{SymbolKind::Gate, num_gates()});
    // Controls count as qubits of the call: one control and one target make a two-qubit gate.
    const std::uint32_t num_qubits = std::uint32_t{row.num_ctrl} + row.num_target;
    defs_.gates.push_back(Gate{row.qasm_name, GateKind::Mapped, row.num_params, num_qubits, &row, 0,
                               0, call_cost(row.num_params, num_qubits)});
}

// Registers and gates share one table, so a gate cannot take the name of a register, nor a qreg
// that of a creg.
void Qasm2Reader::declare(std::string_view name, const char* where, Symbol symbol) {
    if (!symbols_.add(name, symbol)) {
        fail_at(where, quoted_text(name) + " is already defined");
    }
}

void Qasm2Reader::register_declaration(bool quantum) {
    advance();
    const char* where = current().begin;
    const std::string_view name = identifier("a register name");
    expect(Tok::LBracket, "'['");
    const std::uint64_t size =
        lexer_.integer("a register size", std::numeric_limits<std::uint32_t>::max());
    expect(Tok::RBracket, "']'");
    expect(Tok::Semi, "';'");
    auto& registers = quantum ? qregs_ : cregs_;
    std::uint64_t& total = quantum ? num_qubits_ : num_clbits_;
    // The sum is made in 64 bits and cannot wrap. With 4294967290 qubits so far, a size of 5 still
    // fits and 6 is refused.
    if (total + size > std::numeric_limits<std::uint32_t>::max()) {
        fail_at(where, std::string("the ") + (quantum ? "qubits" : "classical bits") +
                           " of all registers number more than 4294967295");
    }
    declare(name, where,
            Symbol{quantum ? SymbolKind::QReg : SymbolKind::CReg,
                   static_cast<std::uint32_t>(registers.size())});
    // The running total is the new register's first number: after qreg q[3], qreg r[2] starts at 3
    // and holds qubits 3 and 4.
    registers.push_back(
        Register{static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(size)});
    total += size;
}

// Reads the part that gate and opaque share, from the keyword to the last qubit name, and leaves
// the parameters and qubits in scope_. The name is checked here but not declared; the callers do
// that through add_gate() once the rest has been read.
std::string_view Qasm2Reader::gate_signature(const char*& where) {
    advance();
    where = current().begin;
    const std::string_view name = identifier("a gate name");
    if (symbols_.contains(name)) {
        fail_at(where, quoted_text(name) + " is already defined");
    }
    // Clears out the previous gate's names, so each signature starts with an empty scope.
    scope_.begin();
    if (kind() == Tok::LParen) {
        advance();
        // Empty parentheses are accepted and mean no parameters.
        if (kind() != Tok::RParen) {
            for (;;) {
                scope_name(true, "a parameter name");
                if (kind() != Tok::Comma) break;
                advance();
            }
        }
        expect(Tok::RParen, "')'");
    }
    // Unlike the parameters, the qubit list cannot be empty: at least one name is read.
    for (;;) {
        scope_name(false, "a qubit name");
        if (kind() != Tok::Comma) break;
        advance();
    }
    return name;
}

void Qasm2Reader::scope_name(bool parameter, const char* what) {
    const char* where = current().begin;
    const std::string_view name = identifier(what);
    if (!scope_.add(name, parameter)) {
        fail_at(where, quoted_text(name) + " is named twice");
    }
}

void Qasm2Reader::opaque_declaration() {
    const char* where = nullptr;
    const std::string_view name = gate_signature(where);
    expect(Tok::Semi, "';'");
    // Qiskit writes its delay so: it only waits, and changes no state.
    const std::uint32_t params = scope_.num_params();
    const std::uint32_t qubits = scope_.num_qubits();
    const bool delay = name == "delay" && params == 1 && qubits == 1;
    // The body range is left at 0 to 0, as an opaque gate has no calls of its own.
    add_gate(name, where,
             Gate{name, delay ? GateKind::Skipped : GateKind::Opaque, params, qubits, nullptr, 0, 0,
                  call_cost(params, qubits)});
}

// Declaring comes first: it fails on a taken name before the gate is stored, and num_gates() must
// still be the new gate's index.
void Qasm2Reader::add_gate(std::string_view name, const char* where, const Gate& gate) {
    declare(name, where, Symbol{SymbolKind::Gate, num_gates()});
    defs_.gates.push_back(gate);
}

void Qasm2Reader::gate_definition() {
    const char* where = nullptr;
    const std::string_view name = gate_signature(where);
    expect(Tok::LBrace, "'{'");
    Gate gate{name, GateKind::Defined, scope_.num_params(), scope_.num_qubits()};
    // Definitions do not nest, so the calls appended from here to the closing brace are this
    // gate's alone, in order, and two indices are enough to find them.
    gate.body_begin = static_cast<std::uint32_t>(defs_.body_calls.size());
    // Starts with the cost of the call itself; each call in the body then adds the full cost of
    // its callee, so limits can be checked later without walking the body.
    Cost cost = call_cost(gate.num_params, gate.num_qubits);
    while (kind() != Tok::RBrace) {
        if (kind() == Tok::End) {
            fail("the definition of " + quoted_text(name) + " has no closing '}'");
        }
        if (is_keyword("barrier")) {
            advance();
            // The barrier's names are checked against the gate's qubits, but their numbers are not
            // stored.
            body_qubit_list(nullptr);
            expect(Tok::Semi, "';'");
            continue;
        }
        cost = cost + body_call();
    }
    advance();
    gate.body_end = static_cast<std::uint32_t>(defs_.body_calls.size());
    gate.cost = cost;
    // The gate is declared only after its body is read, so a body that calls its own gate fails
    // with "is not defined" and definitions cannot be recursive.
    add_gate(name, where, gate);
}

// Gives the gate both as an index, which can be stored, and as a reference into defs_.gates, which
// holds only until another gate is added.
const Gate& Qasm2Reader::called_gate(std::uint32_t& index) {
    const char* where = current().begin;
    const std::string_view name = identifier("a gate name");
    const Symbol* found = symbols_.find(name);
    if (found == nullptr) {
        fail_at(where, quoted_text(name) + " is not defined" +
                           (qelib1_mapping(name) != nullptr && !qelib1_included_
                                ? " (it is in qelib1.inc, which is not included)"
                                : ""));
    }
    if (found->kind != SymbolKind::Gate) {
        fail_at(where, quoted_text(name) + " is a register, not a gate");
    }
    index = found->index;
    return defs_.gates[index];
}

Cost Qasm2Reader::body_call() {
    const char* where = current().begin;
    std::uint32_t index = 0;
    const Gate& gate = called_gate(index);
    // Only the starts are stored. How many expressions and qubits follow is known from the callee,
    // which is why both counts must match before the call is kept.
    BodyCall call{index, static_cast<std::uint32_t>(defs_.body_exprs.size()),
                  static_cast<std::uint32_t>(defs_.body_qubits.size())};
    const std::size_t ops_begin = defs_.body_ops.size();
    // Lets operand_of() accept the names of the gate's parameters while the expressions are read.
    in_body_ = true;
    const std::uint32_t params = parameter_list([this] {
        const std::uint32_t begin = static_cast<std::uint32_t>(defs_.body_ops.size());
        read_expression(lexer_, builder_, defs_.body_ops, *this);
        // Expressions stay unevaluated, each as a range of body_ops, because the parameters have
        // no values until the gate is called.
        defs_.body_exprs.push_back(
            ExprRange{begin, static_cast<std::uint32_t>(defs_.body_ops.size())});
    });
    in_body_ = false;
    const std::string_view name = gate.name;
    const std::uint32_t want_params = gate.num_params;
    const std::uint32_t want_qubits = gate.num_qubits;
    const Cost callee_cost = gate.cost;
    if (params != want_params) {
        fail_at(where, quoted_text(name) + " takes " + std::to_string(want_params) +
                           " parameters, not " + std::to_string(params));
    }
    const std::uint32_t qubits = body_qubit_list(&defs_.body_qubits);
    expect(Tok::Semi, "';'");
    if (qubits != want_qubits) {
        fail_at(where, quoted_text(name) + " takes " + std::to_string(want_qubits) +
                           " qubits, not " + std::to_string(qubits));
    }
    spans_.clear();
    // Each name is one qubit, so the spans have width 1: cx a,a stores the same number twice and
    // is refused.
    for (std::uint32_t i = call.qubits_begin; i < defs_.body_qubits.size(); ++i) {
        spans_.push_back(Span{defs_.body_qubits[i], 1});
    }
    if (overlapping(spans_)) {
        fail_at(where, quoted_text(name) + " is applied to a qubit twice");
    }
    defs_.body_calls.push_back(call);
    // The operations of this call's own parameter expressions are added to the callee's cost, as
    // they belong to the enclosing body.
    return callee_cost + Cost{0, 0, defs_.body_ops.size() - ops_begin};
}

// Returns how many names were read; a null out checks them without storing their numbers.
std::uint32_t Qasm2Reader::body_qubit_list(std::vector<std::uint32_t>* out) {
    std::uint32_t count = 0;
    for (;;) {
        const char* where = current().begin;
        const std::string_view name = identifier("a qubit name");
        const std::uint32_t* number = scope_.number(name, false);
        if (number == nullptr) {
            fail_at(where, quoted_text(name) + " is not a qubit of this gate");
        }
        if (kind() == Tok::LBracket) {
            fail("a gate's body names its qubits without an index");
        }
        if (out != nullptr) out->push_back(*number);
        ++count;
        if (kind() != Tok::Comma) return count;
        advance();
    }
}

ExprOp Qasm2Reader::operand_of(std::string_view word) {
    // Outside a body there is no scope to look in, even though scope_ may still hold the names of
    // the last gate read.
    const std::uint32_t* param = in_body_ ? scope_.number(word, true) : nullptr;
    if (param == nullptr) {
        fail(quoted_text(word) + " is not a parameter here");
    }
    return {Op::Input, *param, 0.0};
}

double Qasm2Reader::evaluate(const std::vector<ExprOp>& program, const char* where) {
    double value = 0.0;
    // No inputs are passed: operand_of() refuses parameter names outside a body, so a top-level
    // program has no Input operation to need them.
    const expr::Fault fault = expr::evaluate(program, nullptr, stack_, value);
    if (fault != expr::Fault::None) fail_at(where, expr::fault_message(fault));
    return value;
}

CircuitData parse_text(std::string_view text, const ParseOptions& options) {
    return Qasm2Reader(options).parse(text);
}

CircuitData parse_file(const std::string& path, const ParseOptions& options) {
    // Refused first, since C file functions end a path at its first NUL and would open another
    // file than the one named.
    refuse_embedded_nul(path, "the path");
    Qasm2Reader reader(options);
    // Held in a local until parse() returns, as the reader works on views of the text rather than
    // a copy.
    const std::string text = read_file(path, kMaxInputBytes);
    return reader.parse(text);
}

}  // namespace circuitcore::qasm2
