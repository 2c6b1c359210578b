#pragma once

// A program written back as the text of one expression, in the grammar of name_text.h, so that
// reading the text gives a program of the same value: each number as its shortest exact form,
// each input by its name, parentheses wherever precedence needs them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/expr/program.h"

namespace circuitcore::expr {

// Input i is named input_names[i].
void append_program_text(std::span<const ExprOp> program,
                         std::span<const std::string_view> input_names, std::string& out);

// The text of one operand, a number: its shortest form that reads back exactly.
void append_number_text(double value, std::string& out);

// Precedence of a program's last operation as written: 4 for an operand or a call, 3 for a
// power, 2 for a sign, 1 for `*` and `/`, 0 for `+` and `-`.
int text_precedence(Op op);

}  // namespace circuitcore::expr
