/*
 * Rebuilds infix text from a postfix program by running it on a stack of texts instead of numbers.
 * Operands push a part, and operators and functions replace the parts they use with one combined
 * part. Each part carries the precedence of its outermost operation, which decides whether the
 * next operation must put it in parentheses.
 */
#include "core/expr/program_text.h"

#include <charconv>
#include <utility>
#include <vector>

namespace circuitcore::expr {

void append_number_text(double value, std::string& out) {
    char digits[40];
    // Without a format argument to_chars writes the shortest digits that read back to the same
    // double, at most 24 characters, so the buffer has room. It adds no terminator, hence the
    // append by pointer range.
    const auto written = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, written);
}

// Sees the operation and not its value, so a Const is 4 here even when negative;
// append_program_text makes that distinction itself.
int text_precedence(Op op) {
    switch (op) {
        case Op::Add:
        case Op::Sub:
            return 0;
        case Op::Mul:
        case Op::Div:
            return 1;
        case Op::Neg:
            return 2;
        case Op::Pow:
            return 3;
        default:
            return 4;
    }
}

void append_program_text(std::span<const ExprOp> program,
                         std::span<const std::string_view> input_names, std::string& out) {
    struct Part {
        std::string text;
        int precedence;
    };
    std::vector<Part> stack;
    // Moves the text out of the part, so the caller must assign a new text or drop the part.
    const auto wrapped = [](Part& part, bool needs) {
        if (needs) part.text = "(" + part.text + ")";
        return std::move(part.text);
    };
    for (const ExprOp& op : program) {
        const int precedence = text_precedence(op.op);
        switch (op.op) {
            case Op::Const: {
                // A number below zero is written with a sign and so ranks as one: -2 to the power
                // x becomes `(-2) ** x`, where `-2 ** x` would read as -(2 ** x).
                Part part{{}, op.value < 0 ? 2 : 4};
                append_number_text(op.value, part.text);
                stack.push_back(std::move(part));
                break;
            }
            case Op::Input:
                stack.push_back({std::string(input_names[op.input]), 4});
                break;
            case Op::Neg: {
                Part& operand = stack.back();
                // A power binds tighter than the sign: -x^2 reads as -(x^2).
                operand.text = "-" + wrapped(operand, operand.precedence < 3);
                operand.precedence = 2;
                break;
            }
            case Op::Add:
            case Op::Sub:
            case Op::Mul:
            case Op::Div:
            case Op::Pow: {
                // The right operand was pushed last, so it is on top. The left one stays on the
                // stack and is overwritten with the result.
                Part right = std::move(stack.back());
                stack.pop_back();
                Part& left = stack.back();
                const bool power = op.op == Op::Pow;
                // Left-associative but power: the right side needs parentheses at equal
                // precedence, except for power, whose left side does.
                const bool left_needs =
                    power ? left.precedence <= precedence : left.precedence < precedence;
                // For a - (b - c) the right side has 0 <= 0 and keeps its parentheses; for a ** (b
                // ** c) it has 3 < 3, which is false, and needs none.
                const bool right_needs =
                    power ? right.precedence < precedence : right.precedence <= precedence;
                const char* symbol = op.op == Op::Add   ? " + "
                                     : op.op == Op::Sub ? " - "
                                     : op.op == Op::Mul ? " * "
                                     : op.op == Op::Div ? " / "
                                                        : " ** ";
                left.text = wrapped(left, left_needs) + symbol + wrapped(right, right_needs);
                left.precedence = precedence;
                break;
            }
            default: {
                Part& operand = stack.back();
                // The call's own parentheses enclose the argument, so its precedence does not
                // matter.
                operand.text = std::string(function_name(op.op)) + "(" + operand.text + ")";
                operand.precedence = 4;
                break;
            }
        }
    }
    // The program must be non-empty and complete, leaving its whole text as the one part. It is
    // added after what `out` already holds.
    out += stack.back().text;
}

}  // namespace circuitcore::expr
