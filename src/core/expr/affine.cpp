#include "core/expr/affine.h"

#include <cmath>
#include <vector>

namespace circuitcore::expr {

namespace {

// A folded operand. Linear: `value = fl(fl(x * scale) + offset)` when `exact`, where no offset
// (`has_offset` false) adds nothing.
struct Term {
    Affine::Kind kind;
    bool exact;
    bool has_offset;
    std::uint32_t input;
    double scale;
    double offset;  // a constant's value
};

Term constant(double value) { return {Affine::Kind::Constant, true, true, 0, 0.0, value}; }
constexpr Term kOther{Affine::Kind::Other, false, false, 0, 0.0, 0.0};

Term negated(Term t) {
    t.scale = -t.scale;
    if (t.has_offset) t.offset = -t.offset;
    return t;
}

// Rounding is symmetric, so fl(a + b) is fl(b + a) and fl(a - b) is fl(a + -b): the rules for
// + serve both orders and -.
Term sum(const Term& a, const Term& b) {
    if (a.kind == Affine::Kind::Constant || b.kind == Affine::Kind::Constant) {
        const Term& linear = a.kind == Affine::Kind::Constant ? b : a;
        const double added = a.kind == Affine::Kind::Constant ? a.offset : b.offset;
        Term made = linear;
        made.exact = linear.exact && !linear.has_offset;
        made.offset = linear.has_offset ? linear.offset + added : added;
        made.has_offset = true;
        return made;
    }
    if (a.input != b.input) return kOther;
    Term made = a;
    // x + x is 2x exactly; any other sum of two terms rounds differently.
    made.exact =
        a.exact && b.exact && !a.has_offset && !b.has_offset && a.scale == 1.0 && b.scale == 1.0;
    made.scale = a.scale + b.scale;
    made.has_offset = a.has_offset || b.has_offset;
    made.offset = (a.has_offset ? a.offset : 0.0) + (b.has_offset ? b.offset : 0.0);
    return made;
}

Term product(const Term& a, const Term& b) {
    if (a.kind != Affine::Kind::Constant && b.kind != Affine::Kind::Constant) return kOther;
    const Term& linear = a.kind == Affine::Kind::Constant ? b : a;
    const double factor = a.kind == Affine::Kind::Constant ? a.offset : b.offset;
    Term made = linear;
    // fl(±x * c) is fl(x * ±c); a product of two roundings is not one.
    made.exact = linear.exact && !linear.has_offset && std::fabs(linear.scale) == 1.0;
    made.scale = linear.scale * factor;
    made.offset = linear.offset * factor;
    return made;
}

// A power of two whose inverse is a normal double too: x / c is then x * (1 / c) exactly.
bool inverse_is_exact(double c) {
    int exponent = 0;
    const double mantissa = std::frexp(c, &exponent);
    return std::fabs(mantissa) == 0.5 && exponent >= -1020 && exponent <= 1022;
}

Term quotient(const Term& a, const Term& b) {
    if (b.kind != Affine::Kind::Constant || b.offset == 0.0) return kOther;
    Term made = a;
    made.exact =
        a.exact && !a.has_offset && std::fabs(a.scale) == 1.0 && inverse_is_exact(b.offset);
    made.scale = made.exact ? a.scale * (1.0 / b.offset) : a.scale / b.offset;
    made.offset = a.offset / b.offset;
    return made;
}

// A function of a constant, or an operator between two, as the evaluator computes it; Other
// where it faults.
Term applied(Op function, const Term& t) {
    if (t.kind != Affine::Kind::Constant) return kOther;
    double value = t.offset;
    return apply_function(function, value) == Fault::None ? constant(value) : kOther;
}

Term applied(Op op, const Term& left, const Term& right) {
    double value = left.offset;
    return apply_operator(op, value, right.offset) == Fault::None ? constant(value) : kOther;
}

}  // namespace

Affine fold(std::span<const ExprOp> program) {
    if (program.size() == 1) {
        if (program[0].op == Op::Input) {
            return {Affine::Kind::Linear, true, program[0].input, 1.0, -0.0};
        }
        if (std::isfinite(program[0].value)) {
            return {Affine::Kind::Constant, true, 0, 0.0, program[0].value};
        }
        return {};
    }
    // A postfix program needs at most as many terms as it has steps: a few inline, more (rare)
    // on the heap.
    constexpr std::size_t kInline = 8;
    Term inline_terms[kInline];
    std::vector<Term> heap;
    Term* stack = inline_terms;
    if (program.size() > kInline) {
        heap.resize(program.size());
        stack = heap.data();
    }
    std::size_t size = 0;
    for (const ExprOp& op : program) {
        Term made;
        switch (op.op) {
            case Op::Const:
                stack[size++] = constant(op.value);
                continue;
            case Op::Input:
                stack[size++] = {Affine::Kind::Linear, true, false, op.input, 1.0, 0.0};
                continue;
            case Op::Add:
            case Op::Sub:
            case Op::Mul:
            case Op::Div:
            case Op::Pow: {
                const Term& left = stack[size - 2];
                const Term& right = stack[size - 1];
                if (left.kind == Affine::Kind::Constant && right.kind == Affine::Kind::Constant) {
                    made = applied(op.op, left, right);
                } else if (op.op == Op::Add) {
                    made = sum(left, right);
                } else if (op.op == Op::Sub) {
                    made = sum(left, negated(right));
                } else if (op.op == Op::Mul) {
                    made = product(left, right);
                } else if (op.op == Op::Div) {
                    made = quotient(left, right);
                } else if (right.kind == Affine::Kind::Constant && right.offset == 1.0) {
                    made = left;  // pow(y, 1) is y
                } else {
                    made = kOther;
                }
                --size;
                break;
            }
            case Op::Neg:
                made = negated(stack[size - 1]);
                break;
            default:
                made = applied(op.op, stack[size - 1]);
                break;
        }
        if (made.kind == Affine::Kind::Other) return {};
        stack[size - 1] = made;
    }
    const Term& last = stack[0];
    if (!std::isfinite(last.scale) || !std::isfinite(last.offset)) return {};
    return {last.kind, last.exact, last.input, last.scale, last.has_offset ? last.offset : -0.0};
}

}  // namespace circuitcore::expr
