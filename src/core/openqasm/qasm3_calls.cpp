// OpenQASM 3's gate calls: modifiers, arguments, expansion with programs for parameters, and
// the gates they make.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/expr/program_text.h"
#include "core/openqasm/fast_path.h"
#include "core/openqasm/qasm3_reader.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

using expr::ExprOp;
using expr::Op;

namespace {

// True when at least one operation in the range reads an input; an empty range gives false.
// Callers use it to decide between folding a parameter to a number at once and keeping it as a
// program.
bool names_input(const ExprOp* begin, const ExprOp* end) {
    return std::any_of(begin, end, [](const ExprOp& op) { return op.op == Op::Input; });
}

// How inv @ turns a gate of this package into its inverse.
enum class Inverse : std::uint8_t { None, Dagger, Itself, Negated, Swapped };

// Compares the mapping's name for the gate, not the name written in the program. A name in none of
// the lists gives None, which makes leaf refuse inv @ on it, so a newly mapped gate has to be
// added here before it can be inverted.
Inverse inverse_of(std::string_view name) {
    for (const std::string_view each : {"S", "T", "SX"}) {
        if (name == each) return Inverse::Dagger;
    }
    for (const std::string_view each :
         {"X", "Y", "Z", "H", "ID", "CX", "CY", "CZ", "CH", "SWAP", "CCX", "CSWAP", "C3X", "C4X"}) {
        if (name == each) return Inverse::Itself;
    }
    // Leaf only asks for the negation of these; the sign change itself happens in set_values, on
    // the number or at the end of the program.
    for (const std::string_view each :
         {"RX", "RY", "RZ", "P", "U1", "CRX", "CRY", "CRZ", "CP", "CU1", "RXX", "RYY", "RZZ"}) {
        if (name == each) return Inverse::Negated;
    }
    // (θ, φ, λ[, γ]) to (-θ, -λ, -φ[, -γ]).
    for (const std::string_view each : {"U", "U3", "CU3", "CU"}) {
        if (name == each) return Inverse::Swapped;
    }
    return Inverse::None;
}

}  // namespace

// Folds the whole chain of modifiers into three values and stops at the first token that is not
// one. Controls are kept left to right, the order in which their qubits lead the argument list.
// For `inv @ pow(-2) @ ctrl(2) @ x` the inverse flag is set and then cleared again, power becomes
// 2 and controls holds two trues.
void Qasm3Reader::read_modifiers(Modifiers& modifiers) {
    modifiers.controls.clear();
    modifiers.inverse = false;
    modifiers.power = 1;
    // A modifier's count: an integer expression of constants.
    const auto count = [this](const char* what) {
        const char* at = current().begin;
        expect(Tok::LParen, "'('");
        ops_.clear();
        read_expression(lexer_, builder_, ops_, *this);
        // Tested before evaluating, because the count has to be a number now and an input has no
        // value yet.
        if (names_input(ops_.data(), ops_.data() + ops_.size())) {
            fail_at(at, std::string(what) + " cannot depend on an input");
        }
        const double value = evaluate(ops_, at);
        expect(Tok::RParen, "')'");
        // A NaN differs from itself, so this comparison refuses it too.
        if (value != std::trunc(value)) fail_at(at, std::string(what) + " must be an integer");
        return value;
    };
    for (;;) {
        const char* at = current().begin;
        const bool positive = is_word("ctrl");
        if (positive || is_word("negctrl")) {
            advance();
            const double n = kind() == Tok::LParen ? count("the number of controls") : 1.0;
            // The subtraction cannot wrap: each earlier ctrl or negctrl passed this same test, so
            // controls never holds more than kMaxOperands entries. It also bounds n before the
            // cast below.
            if (n < 1 || n > double(kMaxOperands - modifiers.controls.size())) {
                fail_at(at, "the number of controls must be at least 1 and at most " +
                                std::to_string(kMaxOperands) + " in all");
            }
            // Adds n equal entries: true for a control that acts on 1, false for one that acts on
            // 0.
            modifiers.controls.insert(modifiers.controls.end(), static_cast<std::size_t>(n),
                                      positive);
        } else if (is_word("inv")) {
            advance();
            modifiers.inverse = !modifiers.inverse;
        } else if (is_word("pow")) {
            advance();
            const double k = count("the exponent of pow");
            // The limit applies to the product of the exponents, hence the division: after pow(4)
            // the next exponent may be at most a quarter of kMaxGateApplications.
            if (std::abs(k) > double(kMaxGateApplications) / double(modifiers.power)) {
                fail_at(at, std::string(kLimits[0].before) + std::to_string(kMaxGateApplications) +
                                kLimits[0].after);
            }
            // A negative exponent is the inverse repeated, so pow(-3) flips the flag and
            // multiplies power by 3. Flipping rather than setting lets `inv @ pow(-3)` cancel out.
            if (k < 0) modifiers.inverse = !modifiers.inverse;
            modifiers.power *= static_cast<std::uint64_t>(std::abs(k));
        } else {
            return;
        }
        expect(Tok::At, "'@'");
    }
}

// Looks the name up and steps past it only once it is known to be a gate, so that the errors point
// at the name. The position in defs_.gates goes out through index, because apply needs it to find
// the definition's body.
const Gate& Qasm3Reader::called_gate(std::uint32_t& index) {
    const char* where = current().begin;
    if (kind() != Tok::Id) fail("expected a gate name, found " + Lexer::describe(current()));
    const std::string_view name = current().text();
    const Symbol* found = symbols_.find(name);
    if (found == nullptr) {
        fail_at(where, quoted_text(name) + " is not defined" +
                           (stdgates_mapping(name) != nullptr && !stdgates_included_
                                ? " (it is in stdgates.inc, which is not included)"
                                : ""));
    }
    if (found->kind != SymbolKind::Gate) fail_at(where, quoted_text(name) + " is not a gate");
    advance();
    index = found->index;
    return defs_.gates[index];
}

// Reads the whole statement before it makes a gate: modifiers, name, parameters, qubits, then the
// checks on counts, overlap and cost. After that each broadcast step goes through apply, which
// ends in leaf for the single gates, and finish_modifiers then reverses or repeats what that step
// added.
void Qasm3Reader::gate_call() {
    const char* where = current().begin;
    read_modifiers(modifiers_);
    std::uint32_t index = 0;
    // Taken before called_gate steps past the token; the later messages, those in leaf and
    // set_values included, quote it.
    call_name_ = current().text();
    const Gate& gate = called_gate(index);
    call_ops_.clear();
    call_ranges_.clear();
    const std::uint32_t params = read_parameter_list(lexer_, [this] {
        // Ranges are kept as positions, not pointers, because call_ops_ may move in memory while
        // later parameters are still being added.
        const auto begin = static_cast<std::uint32_t>(call_ops_.size());
        // A lone number or input, by far the commonest parameters, skip the grammar.
        const Token token = current();
        // The token is the whole parameter only if a comma or a closing parenthesis follows. In
        // `2*a` the star follows the 2, so the lexer is rewound to the 2 and the grammar reads it
        // all.
        if (token.kind == Tok::Real || token.kind == Tok::Int || token.kind == Tok::Id) {
            advance();
            if (kind() == Tok::Comma || kind() == Tok::RParen) {
                const Symbol* symbol =
                    token.kind == Tok::Id ? symbols_.find(token.text()) : nullptr;
                if (token.kind != Tok::Id) {
                    call_ops_.push_back({Op::Const, 0, expr::read_number(token.text())});
                } else if (symbol != nullptr && symbol->kind == SymbolKind::Input) {
                    call_ops_.push_back({Op::Input, symbol->index, 0.0});
                } else {
                    // A lone name that is not an input is left to the grammar, which has to see it
                    // from its start.
                    lexer_.rewind_to(token);
                    read_expression(lexer_, builder_, call_ops_, *this);
                }
                call_ranges_.push_back({begin, static_cast<std::uint32_t>(call_ops_.size())});
                return;
            }
            lexer_.rewind_to(token);
        }
        read_expression(lexer_, builder_, call_ops_, *this);
        call_ranges_.push_back({begin, static_cast<std::uint32_t>(call_ops_.size())});
    });
    if (params != gate.num_params) {
        fail_at(where, quoted_text(call_name_) + " takes " + std::to_string(gate.num_params) +
                           " parameters, not " + std::to_string(params));
    }
    values_.clear();
    for (const ExprRange& range : call_ranges_) {
        // All parameters are read by now, so pointers into call_ops_ can be taken. The values hold
        // on to them, so call_ops_ must stay unchanged until the last apply of this statement.
        const ExprOp* begin = call_ops_.data() + range.begin;
        const ExprOp* end = call_ops_.data() + range.end;
        if (names_input(begin, end)) {
            // Its text, the gate's parameter name, is written in time that grows with the
            // square of its size.
            if (static_cast<std::size_t>(end - begin) > kMaxExpressionOps) {
                fail_at(where, "an expression that uses an input may take at most " +
                                   std::to_string(kMaxExpressionOps) + " operations");
            }
            // A non-null begin marks a value as a program; its number is then only a placeholder.
            // Later code tells the two forms apart by that pointer alone.
            values_.push_back({0.0, begin, end});
        } else if (end - begin == 1) {
            // One operation that is not an input is a constant, so its value is the result and no
            // evaluation is needed.
            values_.push_back({begin->value});
        } else {
            ops_.assign(begin, end);
            values_.push_back({evaluate(ops_, where)});
        }
    }
    const std::size_t num_controls = modifiers_.controls.size();
    // A gate without qubits or controls may be followed directly by the semicolon. It then counts
    // as one application, and args_ is cleared because it still holds the arguments of the
    // previous call.
    const std::uint64_t broadcast = gate.num_qubits + num_controls == 0 && kind() == Tok::Semi
                                        ? (args_.clear(), 1)
                                        : argument_list();
    expect(Tok::Semi, "';'");
    if (args_.size() != gate.num_qubits + num_controls) {
        fail_at(where, quoted_text(call_name_) + " takes " +
                           std::to_string(gate.num_qubits + num_controls) + " qubits" +
                           (num_controls == 0 ? "" : " with its controls") + ", not " +
                           std::to_string(args_.size()));
    }
    spans_.clear();
    // Whole registers are compared as spans, so one test covers every broadcast step: `cx q, q[1]`
    // is refused because q[1] lies inside q.
    for (const Argument& arg : args_) spans_.push_back(Span{arg.first, arg.size});
    if (broadcast != 0 && overlapping(spans_)) {
        fail_at(where, quoted_text(call_name_) + " is applied to a qubit twice");
    }
    const std::uint64_t times = broadcast * modifiers_.power;
    // Each added control is charged on top of the gate's own cost, for each application. The
    // limits are tested before anything is spent or made, so an oversized power or broadcast fails
    // without filling the circuit first.
    const Cost each = gate.cost + Cost{0, num_controls, 0};
    const Limit* passed =
        times > kMaxGateApplications ? &kLimits[0] : defs_.passed_limit(each, times);
    if (passed != nullptr)
        fail_at(where, passed->before + std::to_string(passed->most) + passed->after);
    defs_.spend(each, times);
    // pow(0) makes no gates, yet the call has passed all the checks above. Without this return one
    // copy would remain, since finish_modifiers only adds copies to the first.
    if (modifiers_.power == 0) return;
    call_at_ = where;
    qubits_.resize(args_.size());
    for (std::uint64_t i = 0; i < broadcast; ++i) {
        // A whole register moves on with i while a single qubit stays. For `cx q[0], r`, with q[0]
        // at 0 and r holding qubits 3 and 4, the steps give (0, 3) and (0, 4).
        for (std::size_t a = 0; a < args_.size(); ++a) {
            qubits_[a] =
                args_[a].whole ? args_[a].first + static_cast<std::uint32_t>(i) : args_[a].first;
        }
        // The modifiers' controls come first in the arguments, so leaf finds them here and the
        // gate's own qubits start num_controls later. The vector must not be resized while this
        // pointer is in use.
        controls_ = qubits_.data();
        // Marks where this step's gates begin, so that inv and pow act within one broadcast step
        // and leave the earlier ones alone.
        const std::size_t first = circuit_.gates.size();
        apply(index, values_.data(), qubits_.data() + num_controls);
        finish_modifiers(first);
    }
}

// The commonest statement, read straight from the bytes when it is plain (fast_path.h).
bool Qasm3Reader::fast_gate_call(std::uint32_t index) {
    // A false result comes before anything is spent or made, so the same statement can still be
    // read by gate_call.
    const Gate& gate = defs_.gates[index];
    Source& source = lexer_.source();
    if (!read_fast_call<Version::Three>(source.at, source.text.data() + source.text.size(), gate,
                                        symbols_, qregs_, fast_call_) ||
        defs_.passed_limit(gate.cost, 1) != nullptr) {
        return false;
    }
    defs_.spend(gate.cost, 1);
    // Leaf and set_values read the modifiers, which would otherwise be those of an earlier call.
    // With these values finish_modifiers would change nothing, which is why it is not called here.
    modifiers_.controls.clear();
    modifiers_.inverse = false;
    modifiers_.power = 1;
    call_at_ = current().begin;
    call_name_ = current().text();
    values_.clear();
    for (std::uint32_t p = 0; p < gate.num_params; ++p) {
        // A negative entry means that the parameter is a plain number; otherwise it is the input's
        // index.
        const std::int64_t input = fast_call_.inputs[p];
        if (input < 0) {
            values_.push_back({fast_call_.params[p]});
            continue;
        }
        // The value points at this operation, so it needs a place that outlasts the loop; each
        // parameter has its own slot.
        fast_ops_[p] = {Op::Input, static_cast<std::uint32_t>(input), 0.0};
        values_.push_back({0.0, &fast_ops_[p], &fast_ops_[p] + 1});
    }
    // The reader's position jumps past the statement, and the advance at the end then loads the
    // token that follows it. The call's name and place were saved above, while its token was still
    // current.
    source.at = fast_call_.end;
    controls_ = fast_call_.qubits.data();
    apply(index, values_.data(), fast_call_.qubits.data());
    advance();
    return true;
}

// `q`, `q[i]` or a physical qubit `$n`.
Argument Qasm3Reader::argument() {
    const char* where = current().begin;
    if (kind() == Tok::Hardware) {
        std::uint64_t number = 0;
        const std::string_view digits = current().text().substr(1);
        // Ten digits are at most 9999999999, which fits in 64 bits. A leading zero is refused as
        // well, though `$0` itself is accepted.
        if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) {
            number = ~0ull;  // more digits would wrap it round
        } else {
            for (const char c : digits) number = number * 10 + std::uint64_t(c - '0');
        }
        // The largest 32-bit value is refused too, so that number + 1, the count of qubits needed,
        // still fits in 32 bits.
        if (number >= std::numeric_limits<std::uint32_t>::max()) {
            fail(quoted_text(current().text()) + " is past the last qubit, 4294967294");
        }
        if (num_qubits_ > 0)
            fail("physical qubits and declared qubits in one program are not supported");
        // The highest number seen sets the count: using only `$4` gives 5 qubits.
        physical_qubits_ = std::max(physical_qubits_, number + 1);
        advance();
        return Argument{static_cast<std::uint32_t>(number), 1, false};
    }
    if (kind() != Tok::Id) fail("expected a qubit argument, found " + Lexer::describe(current()));
    const std::string_view name = current().text();
    const Symbol* found = symbols_.find(name);
    if (found == nullptr) fail_at(where, quoted_text(name) + " is not defined");
    if (found->kind != SymbolKind::QReg)
        fail_at(where, quoted_text(name) + " is not a qubit register");
    advance();
    const Register& reg = qregs_[found->index];
    // A register without an index is marked whole, which is what makes gate_call step through it.
    if (kind() != Tok::LBracket) return Argument{reg.first, reg.size, true};
    advance();
    const char* index_at = current().begin;
    // Read at full 64-bit width, so a huge index is compared with the size as written instead of
    // being cut down to one that seems valid. A register of size 0 refuses every index.
    const std::uint64_t index =
        lexer_.integer("an index", std::numeric_limits<std::uint64_t>::max());
    if (index >= reg.size) {
        fail_at(index_at, "index " + std::to_string(index) + " is past the end of " +
                              quoted_text(name) + ", of size " + std::to_string(reg.size));
    }
    expect(Tok::RBracket, "']'");
    return Argument{reg.first + static_cast<std::uint32_t>(index), 1, false};
}

std::uint64_t Qasm3Reader::argument_list() {
    return read_argument_list(lexer_, args_, [&] { return argument(); });
}

// Takes one of three paths: a gate without a definition goes straight to leaf, a definition called
// with numbers goes through defs_.expand, and one with at least one program goes through
// expand_programs.
void Qasm3Reader::apply(std::uint32_t index, const Value* values, const std::uint32_t* qubits) {
    const Gate& gate = defs_.gates[index];
    if (gate.kind != GateKind::Defined) {
        leaf(gate, values, qubits);
        return;
    }
    // defs_.expand computes with doubles only, so a single program among the parameters sends the
    // whole call the other way.
    if (std::any_of(values, values + gate.num_params, [](const Value& v) { return v.begin; })) {
        expand_programs(index, values, qubits);
        return;
    }
    numbers_.clear();
    for (std::uint32_t p = 0; p < gate.num_params; ++p) numbers_.push_back(values[p].number);
    const expr::Fault fault =
        defs_.expand(index, numbers_.data(), qubits,
                     [this](const Gate& callee, const double* numbers, const std::uint32_t* on) {
                         // Leaf takes values, not doubles, so the numbers are wrapped; begin stays
                         // null, which marks them as numbers.
                         leaf_values_.resize(callee.num_params);
                         for (std::uint32_t p = 0; p < callee.num_params; ++p)
                             leaf_values_[p] = {numbers[p]};
                         leaf(callee, leaf_values_.data(), on);
                     });
    if (fault != expr::Fault::None) fail_at(call_at_, expr::fault_message(fault));
}

// A definition called with a parameter that names an input: each parameter of each call in
// its body becomes a program over the inputs, the definitions' parameters substituted.
void Qasm3Reader::expand_programs(std::uint32_t index, const Value* values,
                                  const std::uint32_t* qubits) {
    // Nested definitions are walked with an explicit stack. Programs, ranges and qubits share
    // three growing buffers, and each frame records where its own part starts, so leaving a
    // definition only means cutting the buffers back.
    frames_.clear();
    prog_ops_.clear();
    prog_ranges_.clear();
    frame_qubits_.clear();
    const Gate& top = defs_.gates[index];
    for (std::uint32_t p = 0; p < top.num_params; ++p) {
        const auto begin = static_cast<std::uint32_t>(prog_ops_.size());
        // The outermost parameters are brought into one form, a plain number becoming a program of
        // one constant, so that the substitution below has a single case.
        if (values[p].begin != nullptr) {
            prog_ops_.insert(prog_ops_.end(), values[p].begin, values[p].end);
        } else {
            prog_ops_.push_back({Op::Const, 0, values[p].number});
        }
        prog_ranges_.push_back({begin, static_cast<std::uint32_t>(prog_ops_.size())});
    }
    frame_qubits_.insert(frame_qubits_.end(), qubits, qubits + top.num_qubits);
    frames_.push_back({index, top.body_begin, 0, 0, 0});
    while (!frames_.empty()) {
        // A copy, because pushing a callee's frame below may move the stack. It also keeps the
        // position of the call being handled after the stored one is advanced.
        const Frame frame = frames_.back();
        const Gate& gate = defs_.gates[frame.gate];
        if (frame.next == gate.body_end) {
            frames_.pop_back();
            // The outermost frame needs no cutting back: the loop ends, and the next expansion
            // clears the buffers.
            if (!frames_.empty()) {
                prog_ranges_.resize(frame.params_at);
                frame_qubits_.resize(frame.qubits_at);
                prog_ops_.resize(frame.ops_at);
            }
            continue;
        }
        ++frames_.back().next;
        const BodyCall& call = defs_.body_calls[frame.next];
        const Gate& callee = defs_.gates[call.gate];
        const std::size_t params_at = prog_ranges_.size();
        const std::size_t ops_at = prog_ops_.size();
        for (std::uint32_t p = 0; p < callee.num_params; ++p) {
            const ExprRange& body = defs_.body_exprs[call.exprs_begin + p];
            const auto begin = static_cast<std::uint32_t>(prog_ops_.size());
            for (std::uint32_t o = body.begin; o < body.end; ++o) {
                const ExprOp op = defs_.body_ops[o];
                // Within a body an Input operation numbers the definition's own parameter, not an
                // input of the program. Its argument's operations replace it in place; operands
                // come before their operator, so `2, a, times` stays valid when a becomes several
                // operations that leave one value.
                if (op.op != Op::Input) {
                    prog_ops_.push_back(op);
                    continue;
                }
                const ExprRange arg = prog_ranges_[frame.params_at + op.input];
                // The operations are read from the buffer that is being appended to, so they are
                // reached by index and copied first; a reference could dangle when the buffer
                // grows.
                for (std::uint32_t a = arg.begin; a < arg.end; ++a) {
                    const ExprOp copied = prog_ops_[a];
                    prog_ops_.push_back(copied);
                }
            }
            // A body that uses its parameter twice doubles the expression at each level of
            // nesting, so ten levels give 1024 copies. The test after each expression stops this
            // early, and the running total is not reset here, so it adds up over calls.
            const std::size_t size = prog_ops_.size() - begin;
            substituted_ops_ += size;
            if (size > kMaxExpressionOps || substituted_ops_ > kMaxSubstitutedOps) {
                fail_at(call_at_, "substitution limit: an expression holds more than " +
                                      std::to_string(kMaxExpressionOps) +
                                      " operations, or the program more than " +
                                      std::to_string(kMaxSubstitutedOps) +
                                      ", once the definitions' parameters are substituted");
            }
            prog_ranges_.push_back({begin, static_cast<std::uint32_t>(prog_ops_.size())});
        }
        std::vector<std::uint32_t>& mapped = leaf_qubits_;
        mapped.resize(callee.num_qubits);
        for (std::uint32_t q = 0; q < callee.num_qubits; ++q) {
            // Body qubits are numbered within the definition: if the frame's qubits are 5 and 7,
            // body qubit 1 becomes 7.
            mapped[q] = frame_qubits_[frame.qubits_at + defs_.body_qubits[call.qubits_begin + q]];
        }
        if (callee.kind == GateKind::Defined) {
            const std::size_t qubits_at = frame_qubits_.size();
            frame_qubits_.insert(frame_qubits_.end(), mapped.begin(), mapped.end());
            // The parameters just built become the new frame's own, starting at params_at. The
            // callee's body runs to its end before the caller's next call is looked at, which
            // keeps the gates in program order.
            frames_.push_back({call.gate, callee.body_begin, params_at, qubits_at, ops_at});
            continue;
        }
        leaf_values_.resize(callee.num_params);
        for (std::uint32_t p = 0; p < callee.num_params; ++p) {
            const ExprRange range = prog_ranges_[params_at + p];
            const ExprOp* begin = prog_ops_.data() + range.begin;
            const ExprOp* end = prog_ops_.data() + range.end;
            // A parameter whose substituted program names no input is folded to a number here,
            // even though the call as a whole needed programs.
            if (names_input(begin, end)) {
                leaf_values_[p] = {0.0, begin, end};
            } else {
                ops_.assign(begin, end);
                leaf_values_[p] = {evaluate(ops_, call_at_)};
            }
        }
        // The values point into prog_ops_, so leaf must be done before the buffers are cut back
        // below.
        leaf(callee, leaf_values_.data(), mapped.data());
        prog_ranges_.resize(params_at);
        prog_ops_.resize(ops_at);
    }
}

// Turns one gate into one instruction of the circuit, with the modifiers' controls and inverse
// applied; power is left to finish_modifiers. The qubits are the gate's own, while the added
// controls are read through controls_.
void Qasm3Reader::leaf(const Gate& gate, const Value* values, const std::uint32_t* qubits) {
    const std::vector<bool>& states = modifiers_.controls;
    // Recognised by its place in the table. Without controls it adds no instruction; with controls
    // it becomes a phase gate.
    if (&gate == &defs_.gates[gphase_]) {
        if (!states.empty()) controlled_phase(values[0]);
        return;
    }
    const GateMapping* mapping = gate.mapping;
    // The mapping says how many of the gate's leading qubits are controls. A gate without a
    // mapping keeps its own name and has all its qubits as targets.
    const std::uint32_t own_ctrl = mapping == nullptr ? 0 : mapping->num_ctrl;
    CircuitInstruction& made = circuit_.gates.emplace_back();
    made.name = mapping == nullptr ? CompactString(gate.name) : CompactString(mapping->name);
    made.dagger = mapping != nullptr && mapping->dagger;
    std::array<Value, 4> changed{};
    bool negate = false;
    std::uint32_t count = mapping != nullptr && mapping->drops_params ? 0 : gate.num_params;
    if (modifiers_.inverse) {
        const Inverse inverse = mapping == nullptr ? Inverse::None : inverse_of(mapping->name);
        // Without a mapping there is no known inverse. The size test keeps the loop below within
        // the four slots of changed.
        if (inverse == Inverse::None || count > changed.size()) {
            fail_at(call_at_, "inv @ " + quoted_text(call_name_) + ": no inverse of " +
                                  quoted_text(made.name.view()) + " is known here");
        }
        // Flipped, not set, so that the inverse of a gate that is already a dagger is the plain
        // gate.
        made.dagger = inverse == Inverse::Dagger ? !made.dagger : made.dagger;
        negate = inverse == Inverse::Negated || inverse == Inverse::Swapped;
        for (std::uint32_t p = 0; p < count; ++p) {
            // 3 - p exchanges positions 1 and 2. With the negation in set_values, (0.1, 0.2, 0.3)
            // becomes (-0.1, -0.3, -0.2).
            const std::uint32_t from =
                inverse == Inverse::Swapped && (p == 1 || p == 2) ? 3 - p : p;
            changed[p] = values[from];
        }
        values = changed.data();
    }
    std::vector<std::uint32_t>& ctrl = ctrl_scratch_;
    // Added controls come first, then the gate's own: `ctrl @ cx a, b, c` gets controls a and b
    // and target c.
    ctrl.assign(controls_, controls_ + states.size());
    ctrl.insert(ctrl.end(), qubits, qubits + own_ctrl);
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!ctrl.empty()) made.ctrl.assign_bytes(ctrl.data(), ctrl.size());
    made.target.assign_bytes(qubits + own_ctrl, gate.num_qubits - own_ctrl);
    // States are written only if at least one control acts on 0. The gate's own controls always
    // act on 1, so `negctrl @ cx` gives "01".
    if (std::find(states.begin(), states.end(), false) != states.end()) {
        std::string text;
        for (const bool positive : states) text += positive ? '1' : '0';
        text.append(own_ctrl, '1');
        made.control_states = CompactString(text);
    }
    set_values(made, count, values, negate);
}

// gphase under controls: a phase gate on the last control, the others its controls.
void Qasm3Reader::controlled_phase(const Value& value) {
    // Needs at least one control, which leaf ensures. The phase applies only where all the
    // controls hold, so the last of them can serve as the target of a P gate.
    const std::vector<bool>& states = modifiers_.controls;
    if (!states.back()) {
        fail_at(call_at_, "negctrl @ on " + quoted_text(call_name_) +
                              ": a phase under its last control being 0 is not supported");
    }
    CircuitInstruction& made = circuit_.gates.emplace_back();
    // One control leaves a plain P on that qubit. With `negctrl @ ctrl @ gphase(x) a, b` the
    // result is CP on target b, controlled by a with state "0".
    made.name = CompactString(states.size() == 1 ? "P" : "CP");
    const std::size_t num_ctrl = states.size() - 1;
    made.ctrl.assign_bytes(controls_, num_ctrl);
    made.target.assign_bytes(controls_ + num_ctrl, 1);
    // The last state is left out of the search and the text, since that qubit is now the target.
    if (std::find(states.begin(), states.end() - 1, false) != states.end() - 1) {
        std::string text;
        for (std::size_t c = 0; c < num_ctrl; ++c) text += states[c] ? '1' : '0';
        made.control_states = CompactString(text);
    }
    set_values(made, 1, &value, modifiers_.inverse);
}

// Stores the parameters as numbers and, if at least one is a program, also as a single text that
// covers them all. A program's slot among the numbers holds 0.0.
void Qasm3Reader::set_values(CircuitInstruction& made, std::uint32_t count, const Value* values,
                             bool negate) {
    if (count == 0) return;
    made.rotation = true;
    numbers_.clear();
    bool named = false;
    for (std::uint32_t p = 0; p < count; ++p) {
        // Numbers take their sign here; programs take it further down, from an appended Neg. The
        // text for a number is made from numbers_, so it is not negated a second time.
        numbers_.push_back(
            values[p].begin == nullptr ? (negate ? -values[p].number : values[p].number) : 0.0);
        named = named || values[p].begin != nullptr;
    }
    if (named) {
        // The text is read again as expressions, where inf or nan would be an input's name.
        for (std::uint32_t p = 0; p < count; ++p) {
            const Value& value = values[p];
            const bool finite = value.begin == nullptr
                                    ? std::isfinite(numbers_[p])
                                    : std::all_of(value.begin, value.end, [](const ExprOp& op) {
                                          return op.op != Op::Const || std::isfinite(op.value);
                                      });
            if (!finite) {
                fail_at(call_at_,
                        quoted_text(call_name_) + " uses an input: its numbers must be finite");
            }
        }
        text_.clear();
        for (std::uint32_t p = 0; p < count; ++p) {
            if (p > 0) text_ += ", ";
            const Value& value = values[p];
            if (value.begin == nullptr) {
                expr::append_number_text(numbers_[p], text_);
            } else if (!negate && value.end - value.begin == 1) {
                // A program always names an input, so a program of one operation is that input and
                // its name is the whole text.
                text_ += input_names_[value.begin->input];
            } else {
                ops_.assign(value.begin, value.end);
                // Appended last, so it negates the result of the entire expression: a + b becomes
                // -(a + b).
                if (negate) ops_.push_back({Op::Neg, 0, 0.0});
                expr::append_program_text(ops_, input_names_, text_);
            }
        }
        made.param.name = CompactString(text_);
    }
    if (count == 1) {
        made.param.values = numbers_[0];
    } else {
        made.param.values.assign_list(numbers_);
    }
}

// inv @ reverses the order of what the call made (each gate already inverted); pow(k) @
// repeats it.
void Qasm3Reader::finish_modifiers(std::size_t first) {
    GateList& gates = circuit_.gates;
    // Inverting after or before repeating gives the same result, so a single flag and a single
    // power stand for any order of inv and pow.
    if (modifiers_.inverse) {
        std::reverse(gates.begin() + static_cast<std::ptrdiff_t>(first), gates.end());
    }
    // Counted before copies are added. The first set already exists, so k starts at 1: two gates
    // with power 3 end as six.
    const std::size_t made = gates.size() - first;
    for (std::uint64_t k = 1; k < modifiers_.power; ++k) {
        for (std::size_t i = 0; i < made; ++i) {
            // Copied to a local first, because the list may move its elements while it grows.
            const CircuitInstruction copied = gates[first + i];
            gates.push_back(copied);
        }
    }
}

}  // namespace circuitcore::qasm2
