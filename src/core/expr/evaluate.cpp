/*
 * Runs postfix programs on a stack of doubles and maps function and constant names to their
 * meaning. `evaluate` hands each operator to `apply_operator` or `apply_function`, which overwrite
 * their first operand in place and return a fault instead of throwing one. Constant folding in
 * affine.cpp calls the same two, so folded and evaluated operations share one set of rules.
 */
#include <cmath>
#include <numbers>

#include "core/expr/program.h"

namespace circuitcore::expr {

namespace {

struct Function {
    std::string_view name;
    Op op;
};

constexpr Function kFunctions[] = {
    {"sin", Op::Sin}, {"cos", Op::Cos}, {"tan", Op::Tan},
    {"exp", Op::Exp}, {"ln", Op::Ln},   {"sqrt", Op::Sqrt},
};

}  // namespace

Op function_of(std::string_view word) {
    for (const Function& function : kFunctions) {
        if (function.name == word) return function.op;
    }
    // Const doubles as "not a function", the same marker the builder keeps in `function_`.
    return Op::Const;
}

std::string_view function_name(Op function) {
    for (const Function& row : kFunctions) {
        if (row.op == function) return row.name;
    }
    return {};
}

bool constant_of(std::string_view word, double& value) {
    if (word == "pi" || word == "π") {
        value = std::numbers::pi;
        return true;
    }
    return false;
}

const char* fault_message(Fault fault) {
    switch (fault) {
        case Fault::None:
            break;
        case Fault::DivisionByZero:
            return "division by zero";
        case Fault::LnOfNonPositive:
            return "ln of a number that is not positive";
        case Fault::SqrtOfNegative:
            return "sqrt of a negative number or NaN";
        case Fault::NotFinite:
            return "the result is not finite";
    }
    return "";
}

Fault apply_function(Op function, double& value) {
    switch (function) {
        case Op::Neg:
            value = -value;
            break;
        case Op::Sin:
            value = std::sin(value);
            break;
        case Op::Cos:
            value = std::cos(value);
            break;
        case Op::Tan:
            value = std::tan(value);
            break;
        case Op::Exp:
            value = std::exp(value);
            break;
        case Op::Ln:
            // Negated so that NaN, for which each ordered comparison is false, faults too; `value
            // <= 0.0` would let it through.
            if (!(value > 0.0)) return Fault::LnOfNonPositive;
            value = std::log(value);
            break;
        case Op::Sqrt:
            if (!(value >= 0.0)) return Fault::SqrtOfNegative;
            value = std::sqrt(value);
            break;
        default:
            break;
    }
    return Fault::None;
}

Fault apply_operator(Op op, double& left, double right) {
    switch (op) {
        case Op::Add:
            left = left + right;
            break;
        case Op::Sub:
            left = left - right;
            break;
        case Op::Mul:
            left = left * right;
            break;
        case Op::Div:
            // Also catches -0.0, which compares equal to 0.0. A NaN divisor passes and gives NaN.
            if (right == 0.0) return Fault::DivisionByZero;
            left = left / right;
            break;
        case Op::Pow:
            left = std::pow(left, right);
            break;
        default:
            break;
    }
    return Fault::None;
}

// `program` must be non-empty, well-formed postfix, as the stack is never checked before `back()`,
// and `inputs` must cover each index used. The caller's `stack` keeps its capacity between calls.
// On a fault `result` is left untouched. Overflow is no fault here: exp(1000) yields infinity with
// Fault::None.
Fault evaluate(std::span<const ExprOp> program, const double* inputs, std::vector<double>& stack,
               double& result) {
    stack.clear();
    for (const ExprOp& op : program) {
        Fault fault = Fault::None;
        switch (op.op) {
            case Op::Const:
                stack.push_back(op.value);
                continue;
            case Op::Input:
                stack.push_back(inputs[op.input]);
                continue;
            case Op::Add:
            case Op::Sub:
            case Op::Mul:
            case Op::Div:
            case Op::Pow: {
                // The right operand was pushed last, so it is on top; the result then replaces the
                // left one. For 8 3 Sub, `right` is 3 and the 8 becomes 5.
                const double right = stack.back();
                stack.pop_back();
                fault = apply_operator(op.op, stack.back(), right);
                break;
            }
            default:
                fault = apply_function(op.op, stack.back());
                break;
        }
        if (fault != Fault::None) return fault;
    }
    result = stack.back();
    return Fault::None;
}

}  // namespace circuitcore::expr
