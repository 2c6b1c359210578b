#pragma once

// An expression as a postfix program, and the evaluator that runs it. The one grammar that
// makes programs is builder.h; OpenQASM 2's reader and the parameter names' reader both use it.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace circuitcore::expr {

enum class Op : std::uint8_t {
    Const,
    Input,
    Neg,
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    Sin,
    Cos,
    Tan,
    Exp,
    Ln,
    Sqrt,
};

struct ExprOp {
    Op op;
    std::uint32_t input = 0;  // Input: which one
    double value = 0.0;       // Const: the number
};

// The functions of the grammar, called by name; Op::Const for any other word.
Op function_of(std::string_view word);
std::string_view function_name(Op function);

// A named constant's value (pi, π); false for any other word.
bool constant_of(std::string_view word, double& value);

// Why a program has no value. None: it has one.
// ln and sqrt refuse NaN too, as Qiskit's OpenQASM 2 reader has it.
enum class Fault : std::uint8_t {
    None,
    DivisionByZero,
    LnOfNonPositive,
    SqrtOfNegative,
    NotFinite,  // not raised by evaluate: for callers that refuse inf and nan results
};

const char* fault_message(Fault fault);

// One step of a program on values: a function (Sin to Sqrt, and Neg) of `value`, or a binary
// operator (Add to Pow) of `left` and `right`, in place.
Fault apply_function(Op function, double& value);
Fault apply_operator(Op op, double& left, double right);

// Runs `program` with `inputs` for its inputs (`stack` is scratch, kept by the caller so that
// a run allocates nothing); the first fault met stops it. Infinities and NaN are values here:
// whether a result may be one is the caller's choice.
Fault evaluate(std::span<const ExprOp> program, const double* inputs, std::vector<double>& stack,
               double& result);

}  // namespace circuitcore::expr
