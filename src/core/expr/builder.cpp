/*
 * Turns infix pieces into a postfix program: operands go to `out_` as they arrive, while operators
 * wait in `pending_` until a looser operator, a ')' or the end releases them. `start` must come
 * before the first `feed`, which then alternates between operand due and operator due through
 * `operand_next_`; a set `function_` overrides both until its '(' comes.
 */
#include "core/expr/builder.h"

namespace circuitcore::expr {

void Builder::start(std::vector<ExprOp>& out) {
    out_ = &out;
    pending_.clear();
    depth_ = 0;
    operand_next_ = true;
    function_ = Op::Const;
}

void Builder::finish() {
    // Reached only with `depth_` at 0, so no parenthesis entry is left and each entry popped is a
    // real operator.
    while (!pending_.empty()) {
        out_->push_back({pending_.back().op});
        pending_.pop_back();
    }
}

Builder::Step Builder::feed(Piece piece, ExprOp operand, Op function) {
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
                // Pushed without releasing anything, since the operators below still lack their
                // right operand: `2^-1` comes out as 2 1 Neg Pow.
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
            // A function is emitted after its argument; a plain parenthesis leaves nothing.
            // `operand_next_` stays false, so the closed group counts as an operand.
            if (pending_.back().op != Op::Const) out_->push_back({pending_.back().op});
            pending_.pop_back();
            --depth_;
            return Step::Taken;
        default:
            if (depth_ != 0) return Step::WantOperator;
            finish();
            return Step::Ended;
    }
    // Equal precedence releases only when left-associative: `8-3-2` gives 8 3 Sub 2 Sub, but
    // `2^3^2` gives 2 3 2 Pow Pow. An open parenthesis stops the loop, keeping outer operators
    // waiting.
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
