#pragma once

// The grammar of expressions, as a builder fed one piece at a time by a lexer of its own
// (OpenQASM 2's, or the parameter names'). From loosest to tightest: `+ -`, then `* /`, both
// left-associative; unary minus and plus; power, right-associative, so that `-2^2` is -4 and
// `2^-1` is 0.5; then operands, parentheses and function calls `sin( ... )`. Operators wait on
// a stack of their own (shunting-yard), so nesting costs heap, never the C stack.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/expr/program.h"

namespace circuitcore::expr {

// What a lexer's token is to the grammar. A number, a named constant or an input is an
// Operand; `Power` is spelled `^`, or `**` where the language has it. Other: anything else,
// the end included.
enum class Piece : std::uint8_t {
    Operand,
    Function,
    Plus,
    Minus,
    Star,
    Slash,
    Power,
    Open,
    Close,
    Other
};

class Builder {
public:
    enum class Step : std::uint8_t {
        Taken,         // the piece is part of the expression
        Ended,         // the piece follows a whole expression, whose program is now complete
        WantOperand,   // an operand, a sign, a function or '(' was due
        WantOperator,  // inside parentheses, an operator or ')' was due
        WantOpen,      // '(' was due after a function's name
    };

    // Starts an expression whose program is appended to `out`, which must outlive it.
    void start(std::vector<ExprOp>& out);

    // `operand` (Const or Input) goes with an Operand, `function` with a Function.
    Step feed(Piece piece, ExprOp operand = {}, Op function = Op::Const);

    // The function whose '(' is due, after WantOpen.
    Op awaited_function() const { return function_; }

private:
    // An operator waiting for its right operand; precedence 0: an open parenthesis (`op`
    // Const) or a function's.
    struct Pending {
        Op op;
        int precedence;
    };

    void finish();

    std::vector<ExprOp>* out_ = nullptr;
    std::vector<Pending> pending_;
    std::size_t depth_ = 0;
    bool operand_next_ = true;
    Op function_ = Op::Const;
};

}  // namespace circuitcore::expr
