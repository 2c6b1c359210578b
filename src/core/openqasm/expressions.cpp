/*
 * Turns the lexer's tokens into pieces for an expression builder, which holds the grammar and
 * appends the program to the caller's vector. Each turn of the loop classifies the current token,
 * feeds it, and moves the lexer on only if the builder took it. Words are tried as functions, then
 * as constants, then as the caller's own names.
 */
#include "core/openqasm/expressions.h"

#include <string>

#include "core/expr/number.h"

namespace circuitcore::qasm2 {

namespace {

// A word where an operand is due; after one, a word ends the expression, unread.
expr::Piece word_piece(std::string_view word, const expr::Builder& builder, WordOperands& words,
                       expr::ExprOp& operand, expr::Op& function) {
    // Looking the word up here could fail on a name that belongs to whatever follows the
    // expression, so the builder is told only that an operand came where none is due.
    if (!builder.operand_due()) return expr::Piece::Operand;
    function = expr::function_of(word);
    if (function != expr::Op::Const) return expr::Piece::Function;
    double value = 0.0;
    if (expr::constant_of(word, value)) {
        operand = {expr::Op::Const, 0, value};
        return expr::Piece::Operand;
    }
    // Reached only by a word that is neither function nor constant, so a caller's name cannot
    // shadow either.
    operand = words.operand_of(word);
    return expr::Piece::Operand;
}

}  // namespace

void read_expression(Lexer& lexer, expr::Builder& builder, std::vector<expr::ExprOp>& out,
                     WordOperands& words) {
    using expr::Op;
    using expr::Piece;
    using Step = expr::Builder::Step;
    builder.start(out);
    for (;;) {
        const Token token = lexer.current();
        expr::ExprOp operand;
        Op function = Op::Const;
        Piece piece = Piece::Other;
        switch (token.kind) {
            case Tok::Int:
            case Tok::Real:
                piece = Piece::Operand;
                operand = {Op::Const, 0, expr::read_number(token.text())};
                break;
            case Tok::Id:
                piece = word_piece(token.text(), builder, words, operand, function);
                break;
            case Tok::Plus:
                piece = Piece::Plus;
                break;
            case Tok::Minus:
                piece = Piece::Minus;
                break;
            case Tok::Star:
                piece = Piece::Star;
                break;
            case Tok::Slash:
                piece = Piece::Slash;
                break;
            case Tok::Caret:
            case Tok::StarStar:
                piece = Piece::Power;
                break;
            case Tok::LParen:
                piece = Piece::Open;
                break;
            case Tok::RParen:
                piece = Piece::Close;
                break;
            default:
                break;
        }
        // The token that ends the expression stays current for the caller: in `pi/2;` three pieces
        // are taken, then `;`, fed as Other, ends it. No break follows the fail calls, so each
        // relies on fail not returning.
        switch (builder.feed(piece, operand, function)) {
            case Step::Taken:
                lexer.advance();
                continue;
            case Step::Ended:
                return;
            case Step::WantOperand:
                lexer.fail("expected an expression, found " + Lexer::describe(token));
            case Step::WantOperator:
                lexer.fail("expected ')' or an operator, found " + Lexer::describe(token));
            case Step::WantOpen:
                lexer.fail("expected '(' after " +
                           std::string(expr::function_name(builder.awaited_function())));
        }
    }
}

}  // namespace circuitcore::qasm2
