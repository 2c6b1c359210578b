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

    // Whether an operand (or a sign, a function, '(') is due: a lexer that must resolve a
    // name asks first, since after an operand a name only ends the expression.
    bool operand_due() const { return operand_next_ && function_ == Op::Const; }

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

// Inline: a lexer calls it for every token, and its switch folds into the lexer's own.
inline void Builder::start(std::vector<ExprOp>& out) {
    out_ = &out;
    pending_.clear();
    depth_ = 0;
    operand_next_ = true;
    function_ = Op::Const;
}

inline void Builder::finish() {
    while (!pending_.empty()) {
        out_->push_back({pending_.back().op});
        pending_.pop_back();
    }
}

[[gnu::always_inline]] inline Builder::Step Builder::feed(Piece piece, ExprOp operand,
                                                          Op function) {
    if (function_ != Op::Const) {
        if (piece != Piece::Open) return Step::WantOpen;
        pending_.push_back({function_, 0});
        function_ = Op::Const;
        ++depth_;
        return Step::Taken;
    }
    if (operand_next_) {
        switch (piece) {
            case Piece::Operand:
                out_->push_back(operand);
                operand_next_ = false;
                return Step::Taken;
            case Piece::Function:
                function_ = function;
                return Step::Taken;
            case Piece::Minus:
                pending_.push_back({Op::Neg, 3});
                return Step::Taken;
            case Piece::Plus:
                return Step::Taken;
            case Piece::Open:
                pending_.push_back({Op::Const, 0});
                ++depth_;
                return Step::Taken;
            default:
                return Step::WantOperand;
        }
    }
    Op op;
    int precedence;
    bool right = false;
    switch (piece) {
        case Piece::Plus:
            op = Op::Add, precedence = 1;
            break;
        case Piece::Minus:
            op = Op::Sub, precedence = 1;
            break;
        case Piece::Star:
            op = Op::Mul, precedence = 2;
            break;
        case Piece::Slash:
            op = Op::Div, precedence = 2;
            break;
        case Piece::Power:
            op = Op::Pow, precedence = 4, right = true;
            break;
        case Piece::Close:
            if (depth_ == 0) {
                finish();
                return Step::Ended;
            }
            while (pending_.back().precedence != 0) {
                out_->push_back({pending_.back().op});
                pending_.pop_back();
            }
            if (pending_.back().op != Op::Const) out_->push_back({pending_.back().op});
            pending_.pop_back();
            --depth_;
            return Step::Taken;
        default:
            if (depth_ != 0) return Step::WantOperator;
            finish();
            return Step::Ended;
    }
    while (!pending_.empty() && pending_.back().precedence != 0 &&
           (pending_.back().precedence > precedence ||
            (pending_.back().precedence == precedence && !right))) {
        out_->push_back({pending_.back().op});
        pending_.pop_back();
    }
    pending_.push_back({op, precedence});
    operand_next_ = true;
    return Step::Taken;
}

}  // namespace circuitcore::expr
