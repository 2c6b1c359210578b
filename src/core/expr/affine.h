#pragma once

// What a program is as a function of its inputs, found by folding (scale, offset, input)
// through it: a constant, `input * scale + offset` in one input, or neither.

#include <cstdint>
#include <span>

#include "core/expr/program.h"

namespace circuitcore::expr {

struct Affine {
    enum class Kind : std::uint8_t { Constant, Linear, Other };
    Kind kind = Kind::Other;
    // Linear: `(input * scale) + offset`, each step rounded, is the program's own value bit for
    // bit, for every input; otherwise the form holds only up to rounding. A constant is exact.
    bool exact = false;
    std::uint32_t input = 0;  // Linear
    double scale = 0.0;       // 0 for a constant
    // A constant's value. -0.0 for a program that adds nothing: x + -0.0 is x, -0.0 too.
    double offset = 0.0;
};

// Only finite forms: a program whose constant part is not finite, or that faults on
// constants (`1/0`, `ln(0)`), is Other, and left to the evaluator to report.
Affine fold(std::span<const ExprOp> program);

}  // namespace circuitcore::expr
