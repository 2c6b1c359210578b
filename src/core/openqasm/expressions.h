#pragma once

// Expressions as both versions write them, read from the lexer's tokens into programs of the
// one engine (core/expr/builder.h): this file only says what each token is to the grammar.

#include <string_view>
#include <vector>

#include "core/expr/builder.h"
#include "core/expr/program.h"
#include "core/openqasm/lexer.h"

namespace circuitcore::qasm2 {

// What a name in an expression stands for, where the grammar wants an operand and the name is
// no function and not pi: a parameter, an input, a constant. Fails through the lexer for a
// name that is none.
class WordOperands {
public:
    virtual expr::ExprOp operand_of(std::string_view word) = 0;

protected:
    ~WordOperands() = default;
};

// Appends the program of the expression at the lexer to `out`, in postfix order; stops at the
// first token that cannot continue it.
void read_expression(Lexer& lexer, expr::Builder& builder, std::vector<expr::ExprOp>& out,
                     WordOperands& words);

}  // namespace circuitcore::qasm2
