/*
 * Turns top-level calls into gates of the circuit and reads the statements that are dropped. A
 * call resolves its gate, evaluates its parameters to numbers, collects its arguments as qubit
 * ranges, checks counts, overlap and limits, and only then hands each application to apply(). The
 * fast path takes the same course for calls it can read straight from the bytes, and otherwise
 * leaves the call to the full reader. Dropped statements still pass through the same argument and
 * call checks, so skipping them does not hide a malformed one.
 */
#include <limits>

#include "core/expr/number.h"
#include "core/openqasm/qasm2_reader.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

Argument Qasm2Reader::argument(SymbolKind wanted, const char* what) {
    const char* where = current().begin;
    const std::string_view name = identifier(what);
    const Symbol* found = symbols_.find(name);
    if (found == nullptr) {
        fail_at(where, quoted_text(name) + " is not defined");
    }
    if (found->kind != wanted) {
        fail_at(where, quoted_text(name) + " is not a " +
                           (wanted == SymbolKind::QReg ? "quantum" : "classical") + " register");
    }
    // A symbol's index counts within the registers of its own kind, so the kind has to be checked
    // before it is used here.
    const Register& reg = (wanted == SymbolKind::QReg ? qregs_ : cregs_)[found->index];
    if (kind() != Tok::LBracket) {
        return Argument{reg.first, reg.size, true};
    }
    advance();
    const char* index_at = current().begin;
    // Read at full 64-bit width so that a large index gets the message below, which names the
    // register and its size.
    const std::uint64_t index =
        lexer_.integer("an index", std::numeric_limits<std::uint64_t>::max());
    if (index >= reg.size) {
        fail_at(index_at, "index " + std::to_string(index) + " is past the end of " +
                              quoted_text(name) + ", of size " + std::to_string(reg.size));
    }
    expect(Tok::RBracket, "']'");
    // The index is below reg.size here, so the narrowing loses nothing: q[2] in a register whose
    // first is 5 gives qubit 7.
    return Argument{reg.first + static_cast<std::uint32_t>(index), 1, false};
}

std::uint64_t Qasm2Reader::argument_list(SymbolKind wanted, const char* what) {
    return read_argument_list(lexer_, args_, [&] { return argument(wanted, what); });
}

void Qasm2Reader::gate_call() {
    const char* where = current().begin;
    std::uint32_t index = 0;
    called_gate(index);
    call_params_.clear();
    const std::uint32_t params = parameter_list([this] {
        const char* at = current().begin;
        // A lone number, by far the commonest parameter, skips the program.
        const Token token = current();
        // The number counts as lone only if ',' or ')' follows. rx(0.5) takes this way; for 0.5*pi
        // the lexer goes back to 0.5 and the whole expression is read below.
        if ((token.kind == Tok::Real || token.kind == Tok::Int)) {
            advance();
            if (kind() == Tok::Comma || kind() == Tok::RParen) {
                call_params_.push_back(expr::read_number(token.text()));
                return;
            }
            lexer_.rewind_to(token);
        }
        ops_.clear();
        read_expression(lexer_, builder_, ops_, *this);
        call_params_.push_back(evaluate(ops_, at));
    });
    const Gate& gate = defs_.gates[index];
    if (params != gate.num_params) {
        fail_at(where, quoted_text(gate.name) + " takes " + std::to_string(gate.num_params) +
                           " parameters, not " + std::to_string(params));
    }
    const std::uint64_t broadcast = argument_list(SymbolKind::QReg, "a qubit argument");
    expect(Tok::Semi, "';'");
    if (args_.size() != gate.num_qubits) {
        fail_at(where, quoted_text(gate.name) + " takes " + std::to_string(gate.num_qubits) +
                           " qubits, not " + std::to_string(args_.size()));
    }
    // Registers are disjoint, so a qubit is used twice in some application just when the
    // arguments' qubits overlap.
    spans_.clear();
    for (const Argument& arg : args_) spans_.push_back(Span{arg.first, arg.size});
    // With a broadcast of 0 the gate is applied to nothing, so overlapping arguments are no error.
    if (broadcast != 0 && overlapping(spans_)) {
        fail_at(where, quoted_text(gate.name) + " is applied to a qubit twice");
    }
    // Checked for the whole broadcast before the first application, so a call past a limit adds no
    // gates.
    if (const Limit* passed = defs_.passed_limit(gate.cost, broadcast)) {
        fail_at(where, passed->before + std::to_string(passed->most) + passed->after);
    }
    defs_.spend(gate.cost, broadcast);
    qubits_.resize(args_.size());
    // Whole registers step along with i while single qubits stay put: cx q, r[0], with q at 0 to 2
    // and r starting at 3, gives (0,3), (1,3) and (2,3).
    for (std::uint64_t i = 0; i < broadcast; ++i) {
        for (std::size_t a = 0; a < args_.size(); ++a) {
            qubits_[a] =
                args_[a].whole ? args_[a].first + static_cast<std::uint32_t>(i) : args_[a].first;
        }
        apply(index, call_params_.data(), qubits_.data(), where);
    }
}

// Returns false with the gate name still current, so that gate_call() can read the statement again
// from its start and report any error, a passed limit included.
bool Qasm2Reader::fast_gate_call() {
    const Symbol* symbol = symbols_.find(current().text());
    if (symbol == nullptr || symbol->kind != SymbolKind::Gate) return false;
    const Gate& gate = defs_.gates[symbol->index];
    Source& source = lexer_.source();
    if (!read_fast_call<Version::Two>(source.at, source.text.data() + source.text.size(), gate,
                                      symbols_, qregs_, fast_call_) ||
        defs_.passed_limit(gate.cost, 1) != nullptr) {
        return false;
    }
    defs_.spend(gate.cost, 1);
    const char* where = current().begin;
    source.at = fast_call_.end;
    apply(symbol->index, fast_call_.params.data(), fast_call_.qubits.data(), where);
    // The current token is still the gate name; this loads the one after the call, from the
    // position just set.
    advance();
    return true;
}

void Qasm2Reader::non_unitary(std::string_view word) {
    refuse_unless_skipped(current().begin, word);
    if (word != "if") {
        measure_or_reset(word);
        return;
    }
    advance();
    expect(Tok::LParen, "'('");
    argument(SymbolKind::CReg, "a classical register");
    expect(Tok::EqEq, "'=='");
    // Any size: the statement is dropped, and its value never read.
    expect(Tok::Int, "an integer");
    expect(Tok::RParen, "')'");
    if (is_keyword("measure") || is_keyword("reset")) {
        measure_or_reset(current().text());
    } else if (kind() != Tok::Id || is_keyword("if") || is_keyword("barrier") ||
               is_keyword("gate") || is_keyword("opaque") || is_keyword("qreg") ||
               is_keyword("creg")) {
        // These words would otherwise reach gate_call() and be looked up as gate names.
        fail("expected a gate, measure or reset after if, found " + describe(current()));
    } else {
        // Read, checked and charged to the limits as any call, then dropped.
        const std::size_t count = circuit_.gates.size();
        gate_call();
        // Only the gates this call appended go; those before count stay.
        circuit_.gates.erase(circuit_.gates.begin() + static_cast<std::ptrdiff_t>(count),
                             circuit_.gates.end());
    }
}

void Qasm2Reader::measure_or_reset(std::string_view word) {
    advance();
    const Argument qubit = argument(SymbolKind::QReg, "a qubit argument");
    if (word == "measure") {
        expect(Tok::Arrow, "'->'");
        const char* bit_at = current().begin;
        const Argument bit = argument(SymbolKind::CReg, "a classical bit argument");
        // Both tests are needed: a whole register of size 1 against c[0] agrees in size but is
        // still refused.
        if (qubit.whole != bit.whole || qubit.size != bit.size) {
            fail_at(bit_at, "measure needs a qubit and a bit, or registers of one size");
        }
    }
    expect(Tok::Semi, "';'");
}

void Qasm2Reader::refuse_unless_skipped(const char* where, std::string_view word) const {
    if (!options_.skip_non_unitary) {
        fail_at(where, quoted_text(word) +
                           " has no place in a circuit here (skip_non_unitary=True drops it)");
    }
}

}  // namespace circuitcore::qasm2
