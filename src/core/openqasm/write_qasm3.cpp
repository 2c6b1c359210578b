#include "core/openqasm/write_qasm3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/expr/builder.h"
#include "core/expr/name_text.h"
#include "core/expr/program.h"
#include "core/openqasm/gate_mapping.h"
#include "core/openqasm/keywords.h"
#include "core/plan.h"
#include "core/user_text.h"

namespace circuitcore::qasm3 {

namespace {

using qasm2::append_real;
using qasm2::append_uint;
using qasm2::ExportError;
using qasm2::GateMapping;
using qasm2::refuse;

constexpr std::string_view kLanguage = "OpenQASM 3";

// The register every qubit is written in.
constexpr std::string_view kRegister = "q";

// Names a reader gives a meaning of its own, so that an input of that name would not read back
// as itself: the version's keywords, stdgates.inc's gates, and the register's.
bool is_taken(std::string_view name) {
    if (qasm2::is_keyword(name, qasm2::Version::Three)) return true;
    for (const GateMapping& row : qasm2::gate_mappings()) {
        if ((row.libraries & (qasm2::kStdgates | qasm2::kQasm3Builtin)) != 0 &&
            row.qasm_name == name) {
            return true;
        }
    }
    return name == kRegister;
}

// The readers' rule for a name, with its letters past ASCII only those of the Latin, Greek and
// Cyrillic blocks, which Qiskit's reader takes too (it takes no combining mark, for one).
bool is_identifier(std::string_view name) {
    if (!qasm2::is_identifier(name, qasm2::Version::Three)) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    for (std::size_t at = 0; at < name.size();) {
        std::uint32_t code = 0;
        at += utf8_sequence(p + at, name.size() - at, code);
        const bool letter = code < 0x80 || (code >= 0xC0 && code <= 0x2AF) ||
                            (code >= 0x391 && code <= 0x3C9 && code != 0x3A2) ||
                            (code >= 0x410 && code <= 0x44F);
        if (!letter) return false;
    }
    return true;
}

// An input's name as written: itself, or `_v_3_` for the element `v[3]` of a vector, as
// Qiskit writes them.
void append_written_name(std::string& out, std::string_view input) {
    if (input.empty() || input.back() != ']') {
        out += input;
        return;
    }
    const std::size_t open = input.find('[');
    out += '_';
    out += input.substr(0, open);
    out += '_';
    out += input.substr(open + 1, input.size() - open - 2);
    out += '_';
}

// Whether a parameter name the plan has read is one input and nothing else: letters, digits
// and '_' that are no constant, with an optional `[index]`. Quick, and sure only of yes: any
// other text is read whole.
bool is_plain_input(std::string_view text) {
    std::size_t end = text.size();
    if (end > 2 && text[end - 1] == ']') {
        const std::size_t open = text.rfind('[');
        if (open == std::string_view::npos || open + 2 >= end) return false;
        for (std::size_t i = open + 1; i + 1 < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
        }
        end = open;
    }
    if (end == 0 || (text[0] >= '0' && text[0] <= '9')) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < end;) {
        const unsigned char c = p[at];
        if (c < 0x80) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '_';
            if (!ok) return false;
            ++at;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = utf8_sequence(p + at, end - at, code);
        if (length == 0 || !expr::is_name_letter(code)) return false;
        at += length;
    }
    double value = 0.0;
    return !expr::constant_of(text.substr(0, end), value);
}

// Appends the declaration of `input`, refused when a reader would not read its name back as
// this input.
void append_declaration(std::string& out, std::string_view input) {
    out += "input float[64] ";
    const std::size_t start = out.size();
    append_written_name(out, input);
    const std::string_view written = std::string_view(out).substr(start);
    if (!is_identifier(written)) {
        throw ExportError("the parameter " + quoted_text(input) +
                          " has no OpenQASM 3 name: a name is letters (Latin, Greek, Cyrillic), "
                          "digits and '_', not starting with a digit");
    }
    if (is_taken(written)) {
        throw ExportError("the parameter " + quoted_text(input) + " is written " +
                          quoted_text(written) + ", which means something else in OpenQASM 3");
    }
    out += ";\n";
}

// Whether a name that is no vector's element is written like one, `_v_3_`: only such a name
// can be written as another input is.
bool looks_like_an_element(std::string_view name) {
    if (name.size() < 4 || name.front() != '_' || name.back() != '_') return false;
    std::size_t at = name.size() - 1;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    return at + 1 < name.size() && at >= 2 && name[at - 1] == '_';
}

// The plan's inputs, numbered, for the expressions' reader; looked up only for the gates that
// hold more than one input.
class Inputs final : public expr::InputNames {
public:
    explicit Inputs(const ParameterPlan& plan) : plan_(plan) {}

    // The plan has checked every expression: each name it meets is one of its inputs.
    std::uint32_t input_of(std::string_view name, std::size_t) override {
        if (numbers_.empty()) {
            numbers_.reserve(plan_.num_inputs());
            for (std::size_t i = 0; i < plan_.num_inputs(); ++i) {
                numbers_.emplace(plan_.name(i), static_cast<std::uint32_t>(i));
            }
        }
        return numbers_.at(name);
    }

private:
    const ParameterPlan& plan_;
    std::unordered_map<std::string_view, std::uint32_t> numbers_;
};

// Appends a program in infix form, every operation in parentheses, walking its tree with a
// stack of its own so that no nesting reaches the C stack. What holds no parameter is written
// as its value; of a parameter only + - * / and negation are, as Qiskit's reader takes no
// other operation.
class ExpressionWriter {
public:
    void write(std::string& out, std::span<const expr::ExprOp> program, const ParameterPlan& plan,
               std::size_t index, std::string_view gate) {
        nodes_.assign(program.size(), Node{});
        operands_.clear();
        for (std::uint32_t i = 0; i < program.size(); ++i) {
            const expr::ExprOp& op = program[i];
            Node& node = nodes_[i];
            if (op.op == expr::Op::Const) {
                node.value = op.value;
            } else if (op.op == expr::Op::Input) {
                node.variable = true;
            } else {
                const bool binary = is_binary(op.op);
                if (binary) {
                    node.right = operands_.back();
                    operands_.pop_back();
                }
                node.left = operands_.back();
                operands_.pop_back();
                const Node& left = nodes_[node.left];
                const Node& right = nodes_[node.right];
                node.variable = left.variable || (binary && right.variable);
                if (node.variable &&
                    (op.op == expr::Op::Pow || (!binary && op.op != expr::Op::Neg))) {
                    refuse(index, gate,
                           "an expression takes " +
                               std::string(op.op == expr::Op::Pow ? "a power"
                                                                  : expr::function_name(op.op)) +
                               " of a parameter: OpenQASM 3 is written with + - * / of "
                               "parameters only, which every reader takes");
                }
                if (!node.variable) {
                    node.value = left.value;
                    const expr::Fault fault =
                        binary ? expr::apply_operator(op.op, node.value, right.value)
                               : expr::apply_function(op.op, node.value);
                    if (fault != expr::Fault::None) {
                        refuse(index, gate,
                               std::string("an expression has no value: ") +
                                   expr::fault_message(fault));
                    }
                }
            }
            operands_.push_back(i);
        }
        frames_.clear();
        frames_.push_back({operands_.back(), 0});
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            const Node& node = nodes_[frame.node];
            const expr::Op op = program[frame.node].op;
            const std::uint32_t stage = frame.stage++;
            if (!node.variable) {
                if (!std::isfinite(node.value)) {
                    refuse(index, gate, "an expression holds a value that is not finite");
                }
                const bool negative = std::signbit(node.value);
                if (negative) out += '(';
                append_real(out, node.value);
                if (negative) out += ')';
                frames_.pop_back();
            } else if (op == expr::Op::Input) {
                append_written_name(out, plan.name(program[frame.node].input));
                frames_.pop_back();
            } else if (stage == 0) {
                out += op == expr::Op::Neg ? "-(" : "(";
                frames_.push_back({node.left, 0});
            } else if (stage == 1 && op != expr::Op::Neg) {
                out += operator_text(op);
                frames_.push_back({node.right, 0});
            } else {
                out += ')';
                frames_.pop_back();
            }
        }
    }

private:
    struct Node {
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        bool variable = false;  // holds a parameter
        double value = 0.0;     // when it does not
    };

    struct Frame {
        std::uint32_t node;
        std::uint32_t stage;
    };

    static bool is_binary(expr::Op op) { return op >= expr::Op::Add && op <= expr::Op::Pow; }

    static std::string_view operator_text(expr::Op op) {
        switch (op) {
            case expr::Op::Add:
                return " + ";
            case expr::Op::Sub:
                return " - ";
            case expr::Op::Mul:
                return "*";
            default:
                return "/";
        }
    }

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> operands_;
    std::vector<Frame> frames_;
};

ParameterPlan plan_of(const CircuitData& circuit) {
    try {
        return ParameterPlan(circuit);
    } catch (const PlanError& error) {
        throw ExportError(error.what());
    }
}

}  // namespace

std::string write_text(const CircuitData& circuit) {
    const ParameterPlan plan = plan_of(circuit);
    std::string out = "OPENQASM 3.0;\ninclude \"stdgates.inc\";\n";
    // Two inputs are written alike only when one is an element `v[3]` and the other is named
    // `_v_3_`: when there are elements, their written names are looked up among the latter.
    bool elements = false;
    for (std::size_t i = 0; i < plan.num_inputs(); ++i) {
        const std::string_view input = plan.name(i);
        append_declaration(out, input);
        elements = elements || input.back() == ']';
    }
    if (elements) {
        std::unordered_map<std::string_view, std::size_t> alike;
        for (std::size_t i = 0; i < plan.num_inputs(); ++i) {
            if (looks_like_an_element(plan.name(i))) alike.emplace(plan.name(i), i);
        }
        std::string written;
        for (std::size_t i = 0; i < plan.num_inputs() && !alike.empty(); ++i) {
            const std::string_view input = plan.name(i);
            if (input.back() != ']') continue;
            written.clear();
            append_written_name(written, input);
            const auto found = alike.find(written);
            if (found != alike.end()) {
                const auto [first, second] = std::minmax(found->second, i);
                throw ExportError("the parameters " + quoted_text(plan.name(first)) + " and " +
                                  quoted_text(plan.name(second)) + " are both written " +
                                  quoted_text(written));
            }
        }
    }
    if (circuit.num_qubits > 0) {
        out += "qubit[";
        append_uint(out, circuit.num_qubits);
        out += "] ";
        out += kRegister;
        out += ";\n";
    }
    out.reserve(out.size() + circuit.gates.size() * 24);
    Inputs inputs(plan);
    expr::Builder builder;
    std::vector<expr::ExprOp> ops;
    std::vector<std::uint32_t> ends;
    ExpressionWriter expressions;
    // A circuit mostly repeats a few names: the rows found last are tried first.
    struct Recent {
        const GateMapping* row = nullptr;
        bool inverted = false;
    };
    std::array<Recent, 4> recent{};
    std::size_t next_recent = 0;
    std::vector<std::uint32_t> qubits;
    std::vector<std::pair<std::uint32_t, std::size_t>> sorted;
    for (std::size_t index = 0; index < circuit.gates.size(); ++index) {
        const CircuitInstruction& gate = circuit.gates[index];
        const std::string_view name = gate.name.view();
        const GateMapping* row = nullptr;
        bool inverted = false;
        for (const Recent& seen : recent) {
            if (seen.row != nullptr && seen.row->name == name &&
                (seen.row->dagger != gate.dagger) == seen.inverted) {
                row = seen.row;
                inverted = seen.inverted;
                break;
            }
        }
        if (row == nullptr) {
            row = qasm2::qasm3_mapping_for_writing(name, gate.dagger);
            // SX's inverse has no name of its own in stdgates.inc: `inv @ sx`.
            if (row == nullptr && gate.dagger && qasm2::mapping_for_writing(name, true)) {
                row = qasm2::qasm3_mapping_for_writing(name, false);
                inverted = row != nullptr;
            }
            if (row == nullptr) {
                if (gate.dagger && qasm2::qasm3_mapping_for_writing(name, false) != nullptr) {
                    refuse(index, name,
                           "dagger is set, and OpenQASM 3 has no inverse of this gate");
                }
                refuse(index, name,
                       "stdgates.inc has no such gate, and OpenQASM 3 has no opaque gates");
            }
            recent[next_recent] = {row, inverted};
            next_recent = (next_recent + 1) % recent.size();
        }
        if (!gate.control_states.empty()) {
            refuse(index, name,
                   "control_states " + quoted_text(gate.control_states.view()) +
                       " is not written: it would not read back as itself");
        }
        if (gate.ctrl.size() != row->num_ctrl || gate.target.size() != row->num_target) {
            refuse(index, name,
                   std::to_string(gate.ctrl.size()) + " controls and " +
                       std::to_string(gate.target.size()) + " targets, but " +
                       quoted_text(row->qasm_name) + " has " + std::to_string(row->num_ctrl) +
                       " and " + std::to_string(row->num_target));
        }
        if (inverted) out += "inv @ ";
        out += row->qasm_name;
        const bool named = gate.rotation && row->num_params > 0 && !gate.param.name.empty();
        if (named) {
            const std::string_view text = gate.param.name.view();
            out += '(';
            // Nearly every named gate holds one input, which the plan has found among its
            // inputs, and declared: no need to read it again.
            if (row->num_params == 1 && is_plain_input(text)) {
                append_written_name(out, text);
                out += ')';
                qasm2::append_qubits(out, index, gate, circuit.num_qubits, kRegister, qubits,
                                     sorted);
                out += ";\n";
                continue;
            }
            ops.clear();
            ends.clear();
            expr::read_name_text(text, inputs, builder, ops, ends);
            std::uint32_t begin = 0;
            for (std::size_t p = 0; p < ends.size(); ++p) {
                if (p > 0) out += ", ";
                expressions.write(out, std::span(ops).subspan(begin, ends[p] - begin), plan, index,
                                  name);
                begin = ends[p];
            }
            out += ')';
        } else {
            qasm2::check_values(index, gate, row->num_params, row->qasm_name, kLanguage);
            if (row->num_params > 0) {
                out += '(';
                const std::span<const double> values = gate.param.values.is_list()
                                                           ? gate.param.values.list()
                                                           : gate.param.values.single_as_span();
                for (std::size_t p = 0; p < values.size(); ++p) {
                    if (p > 0) out += ", ";
                    append_real(out, values[p]);
                }
                out += ')';
            }
        }
        qasm2::append_qubits(out, index, gate, circuit.num_qubits, kRegister, qubits, sorted);
        out += ";\n";
    }
    return out;
}

}  // namespace circuitcore::qasm3
