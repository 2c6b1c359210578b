/*
 * Reads an OpenQASM 3 program in a single pass and builds a CircuitData from it. parse() pushes
 * the text onto the lexer, statements() loops until the outermost source ends, and statement()
 * picks a handler from the first word. Declarations enter symbols_, where a symbol's index points
 * into the table for its kind: gates, registers, inputs or constants. A gate definition is stored
 * as ranges in the flat arrays of defs_, and its cost is summed as it is read. Names resolve only
 * against what came earlier, and nothing resets the state, so a reader serves one program.
 */
#include "core/openqasm/qasm3_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/openqasm/keywords.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

using expr::ExprOp;
using expr::Op;

// Registers the gates that need no include, plus gphase, before any text is read.
Qasm3Reader::Qasm3Reader(const ParseOptions& options)
    : options_(options), include_path_(options.include_path), fast_(fast_path()) {
    for (const GateMapping& row : gate_mappings()) {
        // Comparing addresses, not names, takes just the row the lookup settles on, so a name that
        // several rows share would still be added once.
        if (qasm3_builtin_mapping(row.qasm_name) == &row) add_mapped_gate(row);
    }
    // The index is taken before the push, so it is the slot gphase is about to fill.
    gphase_ = static_cast<std::uint32_t>(defs_.gates.size());
    // One parameter and no qubits: a global phase acts on no operand.
    defs_.gates.push_back(Gate{"gphase", GateKind::Skipped, 1, 0, nullptr, 0, 0, call_cost(1, 0)});
    symbols_.add("gphase", Symbol{SymbolKind::Gate, gphase_});
}

CircuitData Qasm3Reader::parse(std::string_view text) {
    refuse_oversized(text);
    // Counted with the byte order mark still in place; include() adds each included text to the
    // same total.
    input_bytes_ = text.size();
    // A byte order mark is no part of the program.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Only a guess that spares regrowth: 2400 bytes reserve 100 gates, and the cap of 1048576
    // keeps a long text with few gates from claiming too much memory.
    circuit_.gates.reserve(std::min<std::size_t>(text.size() / 24, std::size_t{1} << 20));
    lexer_.push({}, text);
    statements();
    // Declared registers and `$n` names share one numbering from 0, so the larger count covers
    // both: 3 declared qubits and a `$4` give max(3, 5) = 5.
    circuit_.num_qubits = static_cast<std::uint32_t>(std::max(num_qubits_, physical_qubits_));
    return std::move(circuit_);
}

void Qasm3Reader::statements() {
    for (;;) {
        if (kind() == Tok::End) {
            // Depth 1 is the program itself; a greater depth means that an included text has run
            // out and its includer must resume.
            if (lexer_.depth() == 1) return;
            lexer_.pop();  // an included file ends; the include's ';' is current
            advance();
            continue;
        }
        if (is_word("OPENQASM")) {
            header();
        } else if (is_word("include")) {
            include();
        } else {
            statement();
        }
        // Set after the header too, so a second OPENQASM line is refused just like a late one.
        statement_seen_ = true;
    }
}

void Qasm3Reader::header() {
    if (statement_seen_ || lexer_.depth() > 1) fail("the OPENQASM header must come first");
    advance();
    // The version is compared as spelled, not as a number: `3` and `3.0` pass, `3.1` and `3.00` do
    // not.
    if ((kind() != Tok::Real && kind() != Tok::Int) ||
        (current().text() != "3.0" && current().text() != "3")) {
        fail("only OpenQASM 3 is read here, not " + Lexer::describe(current()));
    }
    advance();
    expect(Tok::Semi, "';'");
}

void Qasm3Reader::include() {
    // Kept so that errors about the include point at its first word, not at the token reached by
    // then.
    const char* where = current().begin;
    advance();
    if (kind() != Tok::Str) {
        fail("expected a file name in double quotes, found " + Lexer::describe(current()));
    }
    // The token's text includes both quotes; this drops one character from each end.
    const std::string name(current().begin + 1, current().size - 2);
    advance();
    // The ';' is checked but not consumed. It stays current while the included text is read, and
    // statements() steps over it after the pop.
    if (kind() != Tok::Semi) fail("expected ';', found " + Lexer::describe(current()));
    // Handled from the built-in table, so no file of this name is opened.
    if (name == "stdgates.inc") {
        include_stdgates(where);
        advance();
        return;
    }
    // The program itself is depth 1, so exactly kMaxIncludeDepth nested includes fit. A file that
    // includes itself ends here instead of looping for ever.
    if (lexer_.depth() > kMaxIncludeDepth) {
        fail_at(where, "includes nest more than " + std::to_string(kMaxIncludeDepth) +
                           " deep (an include cycle?)");
    }
    std::string text = read_include(lexer_, include_path_, where, name, input_bytes_);
    input_bytes_ += text.size();
    // Names and tokens are views into this text, so it must stay put for the reader's life. A
    // deque never moves its elements when it grows at the end; a vector would, and short strings
    // keep their characters inside the object.
    std::string_view view = included_.emplace_back(std::move(text));
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    lexer_.push(name, view);
}

void Qasm3Reader::include_stdgates(const char* where) {
    // A repeated include does nothing. Without this test the second one would find the first one's
    // gates and report them as duplicates.
    if (stdgates_included_) return;
    stdgates_included_ = true;
    for (const GateMapping& row : gate_mappings()) {
        if (stdgates_mapping(row.qasm_name) != &row) continue;
        // A gate, register, input or constant declared before the include may already hold the
        // name; the include is then blamed, as the later of the two.
        if (symbols_.contains(row.qasm_name)) {
            fail_at(where, "stdgates.inc defines " + quoted_text(row.qasm_name) +
                               ", which is already defined");
        }
        add_mapped_gate(row);
    }
}

// The symbol takes the current size of defs_.gates as its index, so the push below must follow
// with no other push between.
void Qasm3Reader::add_mapped_gate(const GateMapping& row) {
    symbols_.add(row.qasm_name,
                 Symbol{SymbolKind::Gate, static_cast<std::uint32_t>(defs_.gates.size())});
    // Controls count as ordinary qubits of the call: one control and one target make a two-qubit
    // gate.
    const std::uint32_t num_qubits = std::uint32_t{row.num_ctrl} + row.num_target;
    defs_.gates.push_back(Gate{row.qasm_name, GateKind::Mapped, row.num_params, num_qubits, &row, 0,
                               0, call_cost(row.num_params, num_qubits)});
}

// Consumes the current token and returns a view into the source text. Keywords are refused, so no
// declaration that takes its name from here can shadow one.
std::string_view Qasm3Reader::identifier(const char* what) {
    if (kind() != Tok::Id) {
        fail(std::string("expected ") + what + ", found " + Lexer::describe(current()));
    }
    const std::string_view name = current().text();
    if (is_keyword(name, Version::Three)) {
        fail(quoted_text(name) + " is a keyword, not " + what);
    }
    // The name was copied out first, since advancing replaces the current token.
    advance();
    return name;
}

void Qasm3Reader::declare(std::string_view name, const char* where, Symbol symbol) {
    if (!symbols_.add(name, symbol)) fail_at(where, quoted_text(name) + " is already defined");
}

void Qasm3Reader::statement() {
    const char* where = current().begin;
    if (kind() != Tok::Id) fail("expected a statement, found " + Lexer::describe(current()));
    const std::string_view word = current().text();
    // A gate's name, the commonest statement's first word, is no other statement's.
    if (const Symbol* symbol = symbols_.find(word);
        symbol != nullptr && symbol->kind == SymbolKind::Gate && word != "gphase") {
        // The fast path may decline by returning false, and the full reader then takes the same
        // call from its start.
        if (!fast_ || !fast_gate_call(symbol->index)) gate_call();
    } else if (word == "qubit") {
        qubit_declaration();
    } else if (word == "bit") {
        bit_declaration();
    } else if (word == "qreg" || word == "creg") {
        old_register_declaration(word == "qreg");
    } else if (word == "input") {
        input_declaration();
    } else if (word == "const") {
        const_declaration();
    } else if (word == "gate") {
        gate_definition();
    } else if (word == "barrier") {
        barrier();
    } else if (word == "measure" || word == "reset" || word == "if" || word == "for" ||
               word == "while" || word == "box" || word == "delay") {
        non_unitary(where, word);
    } else if (const Symbol* symbol = symbols_.find(word);
               symbol != nullptr && symbol->kind == SymbolKind::CReg) {
        // An assignment begins with the register's name, so it is recognised by symbol kind and
        // reported as the measurement it stands for.
        non_unitary(where, "measure");  // `c = measure q;`
    } else if (is_keyword(word, Version::Three) && word != "U" && word != "gphase" &&
               word != "ctrl" && word != "negctrl" && word != "inv" && word != "pow") {
        // The words exempted above are keywords that can begin a gate call; any other keyword not
        // handled so far stops here.
        fail(quoted_text(word) + " is not supported");
    } else {
        // Names that were never declared arrive here too, as do modifiers.
        gate_call();
    }
}

// `qubit q;` or `qubit[n] q;`
void Qasm3Reader::qubit_declaration() {
    advance();
    std::uint64_t size = 1;
    if (kind() == Tok::LBracket) {
        advance();
        // The bound keeps a single size within 32 bits, which add_register() relies on for its
        // sum.
        size = lexer_.integer("a register size", std::numeric_limits<std::uint32_t>::max());
        expect(Tok::RBracket, "']'");
    }
    const char* where = current().begin;
    const std::string_view name = identifier("a register name");
    expect(Tok::Semi, "';'");
    add_register(true, name, where, size);
}

void Qasm3Reader::bit_declaration() {
    advance();
    std::uint64_t size = 1;
    if (kind() == Tok::LBracket) {
        advance();
        size = lexer_.integer("a register size", std::numeric_limits<std::uint32_t>::max());
        expect(Tok::RBracket, "']'");
    }
    const char* where = current().begin;
    const std::string_view name = identifier("a register name");
    if (kind() == Tok::Equals) {
        // The register is added before the measurement is dropped, so later statements can still
        // name it.
        add_register(false, name, where, size);
        non_unitary(where, "measure");  // `bit c = measure q;`
        return;
    }
    expect(Tok::Semi, "';'");
    add_register(false, name, where, size);
}

// `qreg q[n];`, `creg c[n];`, the size 1 when left out.
void Qasm3Reader::old_register_declaration(bool quantum) {
    advance();
    const char* where = current().begin;
    const std::string_view name = identifier("a register name");
    // Here the size follows the name, unlike in `qubit[n] q`.
    std::uint64_t size = 1;
    if (kind() == Tok::LBracket) {
        advance();
        size = lexer_.integer("a register size", std::numeric_limits<std::uint32_t>::max());
        expect(Tok::RBracket, "']'");
    }
    expect(Tok::Semi, "';'");
    add_register(quantum, name, where, size);
}

// Gives the register the next free run of numbers. After `qubit[2] a; qubit[3] b;`, a starts at 0,
// b at 2, and the total is 5. Qubits and classical bits are numbered apart.
void Qasm3Reader::add_register(bool quantum, std::string_view name, const char* where,
                               std::uint64_t size) {
    auto& registers = quantum ? qregs_ : cregs_;
    std::uint64_t& total = quantum ? num_qubits_ : num_clbits_;
    // Both terms fit in 32 bits, so the 64-bit sum cannot wrap. A total of 4294967290 accepts 5
    // more but not 6.
    if (total + size > std::numeric_limits<std::uint32_t>::max()) {
        fail_at(where, std::string("the ") + (quantum ? "qubits" : "classical bits") +
                           " of all registers number more than 4294967295");
    }
    // Declared before the push, so that the index is the new register's slot; a duplicate name
    // fails before anything is added.
    declare(name, where,
            Symbol{quantum ? SymbolKind::QReg : SymbolKind::CReg,
                   static_cast<std::uint32_t>(registers.size())});
    registers.push_back(
        Register{static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(size)});
    total += size;
}

std::string_view Qasm3Reader::scalar_type(bool integer_too) {
    const std::string_view type = current().text();
    if (kind() != Tok::Id || !(type == "float" || type == "angle" ||
                               (integer_too && (type == "int" || type == "uint")))) {
        fail(std::string("expected ") +
             (integer_too ? "float, angle, int or uint" : "float or angle") + ", found " +
             Lexer::describe(current()) +
             (integer_too ? "" : " (only float and angle inputs are the circuit's parameters)"));
    }
    advance();
    if (kind() == Tok::LBracket) {
        advance();
        // The width is parsed and bounded but its value is dropped: the caller learns only the
        // type's name.
        lexer_.integer("a width", 1024);
        expect(Tok::RBracket, "']'");
    }
    return type;
}

// `input float[64] name;`: the circuit's next parameter. An angle[n] is read as a real, its
// n bits of precision not kept.
void Qasm3Reader::input_declaration() {
    // When the fast reader declines, it has moved nothing, so the full reader starts from the same
    // `input` token.
    if (fast_ && fast_input_declaration()) return;
    advance();
    scalar_type(false);
    const char* where = current().begin;
    const std::string_view name = identifier("an input name");
    expect(Tok::Semi, "';'");
    add_input(name, where);
}

// `input float[64] name;` as Qiskit writes it, read straight from the bytes; anything else is
// left to the full reader.
bool Qasm3Reader::fast_input_declaration() {
    Source& source = lexer_.source();
    // The lexer's position just after the word `input`, which is still the current token.
    const char* p = source.at;
    const char* const end = source.text.data() + source.text.size();
    constexpr std::string_view kType = " float[64] ";
    // The length is tested first, so the comparison never reads past the end of the text.
    if (static_cast<std::size_t>(end - p) < kType.size() ||
        std::string_view(p, kType.size()) != kType) {
        return false;
    }
    p += kType.size();
    const std::size_t size = name_length(p, end, Version::Three);
    const std::string_view name(p, size);
    // The end is tested before p[size] is read. Keywords and names already taken are declined
    // rather than reported, which leaves the error message to the full reader.
    if (size == 0 || p + size == end || p[size] != ';' || is_keyword(name, Version::Three) ||
        symbols_.contains(name)) {
        return false;
    }
    // Steps past the name and its ';': for `theta;` that is 6 bytes. The advance() below then
    // loads the next statement's first token.
    source.at = p + size + 1;
    add_input(name, p);
    advance();
    return true;
}

void Qasm3Reader::add_input(std::string_view name, const char* where) {
    // Tested before anything is added, so exactly kMaxInputs inputs are accepted.
    if (input_names_.size() == kMaxInputs) {
        fail_at(where, "input limit: the program declares more than " + std::to_string(kMaxInputs) +
                           " inputs");
    }
    // The index is the input's position in declaration order, the number that operand_of() puts
    // into expressions.
    declare(name, where,
            Symbol{SymbolKind::Input, static_cast<std::uint32_t>(input_names_.size())});
    input_names_.push_back(name);
    Parameter& parameter = circuit_.parameters.paras.emplace_back();
    parameter.name = CompactString(name);
}

// `const float x = expression;`, evaluated once; an int or uint takes an integer.
void Qasm3Reader::const_declaration() {
    advance();
    const std::string_view type = scalar_type(true);
    const char* where = current().begin;
    const std::string_view name = identifier("a constant name");
    expect(Tok::Equals, "'='");
    const char* at = current().begin;
    // Scratch shared between statements; read_expression() appends, so old operations must go
    // first.
    ops_.clear();
    read_expression(lexer_, builder_, ops_, *this);
    // Must come before evaluate(), which hands the program no input values to read.
    if (std::ranges::any_of(ops_, [](const ExprOp& op) { return op.op == Op::Input; })) {
        fail_at(at, "a constant's value cannot depend on an input");
    }
    const double value = evaluate(ops_, at);
    if (!std::isfinite(value)) fail_at(at, "a constant's value must be finite");
    // Values are doubles whatever the type. An int takes 3.0 but not 2.5; a uint also refuses -1.
    if ((type == "int" || type == "uint") &&
        (value != std::trunc(value) || (type == "uint" && value < 0))) {
        fail_at(at, "the value of " + quoted_text(name) + " is no " + std::string(type));
    }
    expect(Tok::Semi, "';'");
    // Declared only after its expression is read, so `const float x = x;` cannot see itself.
    declare(name, where, Symbol{SymbolKind::Const, static_cast<std::uint32_t>(consts_.size())});
    consts_.push_back(value);
}

void Qasm3Reader::gate_definition() {
    advance();
    const char* where = current().begin;
    const std::string_view name = identifier("a gate name");
    // Checked early, before the body is read, though the name is declared only at the end.
    if (symbols_.contains(name)) fail_at(where, quoted_text(name) + " is already defined");
    scope_.begin();
    const auto scope_name = [this](bool parameter, const char* what) {
        const char* at = current().begin;
        const std::string_view each = identifier(what);
        if (!scope_.add(each, parameter)) fail_at(at, quoted_text(each) + " is named twice");
    };
    if (kind() == Tok::LParen) {
        advance();
        // Empty parentheses are accepted; the qubit list further down needs at least one name.
        if (kind() != Tok::RParen) {
            for (;;) {
                scope_name(true, "a parameter name");
                if (kind() != Tok::Comma) break;
                advance();
            }
        }
        expect(Tok::RParen, "')'");
    }
    for (;;) {
        scope_name(false, "a qubit name");
        if (kind() != Tok::Comma) break;
        advance();
    }
    expect(Tok::LBrace, "'{'");
    Gate gate{name, GateKind::Defined, scope_.num_params(), scope_.num_qubits()};
    // Definitions do not nest, so this gate's calls lie side by side in body_calls, from
    // body_begin up to but not including body_end.
    gate.body_begin = static_cast<std::uint32_t>(defs_.body_calls.size());
    Cost cost = call_cost(gate.num_params, gate.num_qubits);
    while (kind() != Tok::RBrace) {
        // The end of an included text counts as well: a definition must close in the text that
        // opened it.
        if (kind() == Tok::End)
            fail("the definition of " + quoted_text(name) + " has no closing '}'");
        if (is_word("barrier")) {
            advance();
            // The names are checked against the gate's qubits, but with no list to fill nothing is
            // recorded.
            body_qubit_list(nullptr);
            expect(Tok::Semi, "';'");
            continue;
        }
        cost = cost + body_call();
    }
    advance();
    gate.body_end = static_cast<std::uint32_t>(defs_.body_calls.size());
    gate.cost = cost;
    // Declaring the gate only now keeps its own name unknown inside its body. Each call therefore
    // refers to a gate with a lower index, so definitions cannot recurse and a callee's cost is
    // final when it is added.
    declare(name, where, Symbol{SymbolKind::Gate, static_cast<std::uint32_t>(defs_.gates.size())});
    defs_.gates.push_back(gate);
}

// One call in a definition's body, without modifiers; returns its cost.
Cost Qasm3Reader::body_call() {
    const char* where = current().begin;
    if (is_word("ctrl") || is_word("negctrl") || is_word("inv") || is_word("pow")) {
        fail("modifiers inside a gate definition are not supported");
    }
    std::uint32_t index = 0;
    const Gate& gate = called_gate(index);
    // Only the starts are stored; the callee's parameter and qubit counts, checked below, give the
    // lengths.
    BodyCall call{index, static_cast<std::uint32_t>(defs_.body_exprs.size()),
                  static_cast<std::uint32_t>(defs_.body_qubits.size())};
    const std::size_t ops_begin = defs_.body_ops.size();
    // Switches operand_of() to the gate's own parameters for the expressions that follow; it is
    // switched back before the qubits are read.
    in_body_ = true;
    const std::uint32_t params = read_parameter_list(lexer_, [this] {
        const auto begin = static_cast<std::uint32_t>(defs_.body_ops.size());
        read_expression(lexer_, builder_, defs_.body_ops, *this);
        // One range per parameter, marking the operations its expression just appended to
        // body_ops.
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
    // A gate on no qubits, such as gphase, may be followed directly by ';', where
    // body_qubit_list() would demand a name.
    const std::uint32_t qubits =
        want_qubits == 0 && kind() == Tok::Semi ? 0 : body_qubit_list(&defs_.body_qubits);
    expect(Tok::Semi, "';'");
    if (qubits != want_qubits) {
        fail_at(where, quoted_text(name) + " takes " + std::to_string(want_qubits) +
                           " qubits, not " + std::to_string(qubits));
    }
    // Each qubit becomes a span of length 1, so naming one twice, as in `cx a, a`, shows up as two
    // equal spans.
    spans_.clear();
    for (std::uint32_t i = call.qubits_begin; i < defs_.body_qubits.size(); ++i) {
        spans_.push_back(Span{defs_.body_qubits[i], 1});
    }
    if (overlapping(spans_)) fail_at(where, quoted_text(name) + " is applied to a qubit twice");
    defs_.body_calls.push_back(call);
    // The callee's cost plus the operations this call's expressions added: body_ops growing from
    // 10 to 14 adds 4.
    return callee_cost + Cost{0, 0, defs_.body_ops.size() - ops_begin};
}

// Returns how many names were read; a null `out` checks them without storing their numbers.
std::uint32_t Qasm3Reader::body_qubit_list(std::vector<std::uint32_t>* out) {
    std::uint32_t count = 0;
    for (;;) {
        const char* where = current().begin;
        const std::string_view name = identifier("a qubit name");
        const std::uint32_t* number = scope_.number(name, false);
        if (number == nullptr) fail_at(where, quoted_text(name) + " is not a qubit of this gate");
        if (kind() == Tok::LBracket) fail("a gate's body names its qubits without an index");
        if (out != nullptr) out->push_back(*number);
        ++count;
        if (kind() != Tok::Comma) return count;
        advance();
    }
}

// It takes every qubit it names, or all when it names none; it is dropped.
void Qasm3Reader::barrier() {
    advance();
    while (kind() != Tok::Semi) {
        argument();
        if (kind() != Tok::Comma) break;
        advance();
    }
    expect(Tok::Semi, "';'");
}

// Fails unless skip_non_unitary is set; otherwise drops the rest of the statement from the current
// token on. `where` may lie before that token.
void Qasm3Reader::non_unitary(const char* where, std::string_view word) {
    if (!options_.skip_non_unitary) {
        fail_at(where, quoted_text(word) +
                           " has no place in a circuit here (skip_non_unitary=True drops it)");
    }
    skip_statement();
}

// Up to the ';' that ends the statement or the '}' that closes its block (and the blocks of
// an `else` after it), brackets counted without recursion.
void Qasm3Reader::skip_statement() {
    const char* where = current().begin;
    std::size_t depth = 0;
    for (;;) {
        // Copied, because the tests below need this token after advance() has replaced it, along
        // with the one that follows, to spot an `else`.
        const Token token = current();
        if (token.kind == Tok::End) fail_at(where, "the statement has no end");
        advance();
        if (token.kind == Tok::LParen || token.kind == Tok::LBracket || token.kind == Tok::LBrace) {
            ++depth;
        } else if (token.kind == Tok::RParen || token.kind == Tok::RBracket ||
                   token.kind == Tok::RBrace) {
            if (depth == 0) fail_at(token.begin, "unexpected " + Lexer::describe(token));
            --depth;
            // In `if (c) { x q; } else { y q; }` the ')' brings the depth to 0 but is no brace,
            // the inner ';' is at depth 1, and the first '}' is followed by `else`; only the last
            // '}' returns.
            if (depth == 0 && token.kind == Tok::RBrace && !is_word("else")) return;
        } else if (token.kind == Tok::Semi && depth == 0 && !is_word("else")) {
            return;
        }
    }
}

// Called back by read_expression() for the words in an expression, through the WordOperands base.
ExprOp Qasm3Reader::operand_of(std::string_view word) {
    if (word == "tau" || word == "τ") return {Op::Const, 0, 2 * std::numbers::pi};
    if (word == "euler" || word == "ℇ") return {Op::Const, 0, std::numbers::e};
    if (in_body_) {
        // Looked up before symbols_, so inside a body a parameter hides a constant of the same
        // name. Its Op::Input number counts the gate's parameters, not the program's inputs.
        if (const std::uint32_t* param = scope_.number(word, true)) return {Op::Input, *param, 0.0};
    }
    const Symbol* symbol = symbols_.find(word);
    if (symbol != nullptr && symbol->kind == SymbolKind::Const) {
        // The value is copied into the expression, so nothing refers back to the constant later.
        return {Op::Const, 0, consts_[symbol->index]};
    }
    // Inputs are refused inside a body, where Op::Input already means a parameter of the gate and
    // the two numberings would mix.
    if (symbol != nullptr && symbol->kind == SymbolKind::Input && !in_body_) {
        return {Op::Input, symbol->index, 0.0};
    }
    fail(quoted_text(word) +
         (in_body_ ? " is not a parameter of this gate" : " is not an input or a constant"));
}

double Qasm3Reader::evaluate(const std::vector<ExprOp>& program, const char* where) {
    double value = 0.0;
    // The null pointer stands for the input values, so the program must hold no Op::Input. stack_
    // is working space kept between calls.
    const expr::Fault fault = expr::evaluate(program, nullptr, stack_, value);
    if (fault != expr::Fault::None) fail_at(where, expr::fault_message(fault));
    return value;
}

CircuitData parse_qasm3_text(std::string_view text, const ParseOptions& options) {
    return Qasm3Reader(options).parse(text);
}

CircuitData parse_qasm3_file(const std::string& path, const ParseOptions& options) {
    // Refused first, because a C-style file call would stop at the NUL and open a different,
    // shorter path.
    refuse_embedded_nul(path, "the path");
    Qasm3Reader reader(options);
    // Must outlive parse(), since the reader keeps views into it.
    const std::string text = read_file(path, kMaxInputBytes);
    return reader.parse(text);
}

}  // namespace circuitcore::qasm2
