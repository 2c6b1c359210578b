// Cases for the expression engine (src/core/expr/): the grammar fed a piece at a time, the
// evaluator's faults, number literals, the reader of parameter names and the folding into
// scale * input + offset, whose exactness claim is checked bit for bit against the evaluator.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/expr/affine.h"
#include "core/expr/builder.h"
#include "core/expr/name_text.h"
#include "core/expr/number.h"
#include "core/expr/program.h"
#include "core_cases.h"

namespace {

using namespace circuitcore::expr;
using cases::Failure;

// Numbers the names of one text in order of first use.
struct Recorded final : InputNames {
    // The position of a name is its input number, so this list also gives the order in which
    // evaluate expects the input values.
    std::vector<std::string> names;
    std::uint32_t input_of(std::string_view name, std::size_t) override {
        // A linear scan gives a repeated name the number it already has: in "a, b, a" the third
        // name returns 0 and the list stays at two entries.
        for (std::uint32_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        names.emplace_back(name);
        return static_cast<std::uint32_t>(names.size() - 1);
    }
};

// What one text yields: the programs of its comma-separated expressions back to back in `ops`,
// `ends[i]` one past the last op of program i, and the names by input number.
struct Read {
    std::vector<ExprOp> ops;
    std::vector<std::uint32_t> ends;
    std::vector<std::string> names;

    // With ends {1, 6}, program 1 starts at op 1 and has 5 ops. `index` must be below ends.size(),
    // and the span borrows from `ops`, so it may be used only while this Read lives.
    std::span<const ExprOp> program(std::size_t index) const {
        const std::uint32_t begin = index == 0 ? 0 : ends[index - 1];
        return {ops.data() + begin, ends[index] - begin};
    }
};

// A text that is refused leaves through NameTextError, which the faults table below relies on; no
// partly filled Read is returned.
Read read(std::string_view text) {
    Recorded names;
    Builder builder;
    Read made;
    read_name_text(text, names, builder, made.ops, made.ends);
    made.names = names.names;
    return made;
}

// `inputs` holds one value per input number, so it needs as many entries as the text has names; an
// empty vector serves only programs that read no input. Any fault fails the case, so programs
// meant to fault call evaluate directly.
double value_of(std::span<const ExprOp> program, const std::vector<double>& inputs) {
    std::vector<double> stack;
    double value = 0.0;
    CHECK(evaluate(program, inputs.data(), stack, value) == Fault::None);
    return value;
}

// Unlike ==, this tells -0.0 from 0.0 and accepts a NaN with the same bits, which matters where
// the sign of a zero is part of the claim.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The rows are chosen so that another grouping gives another number: 2^3^2 is 2^9 = 512 from the
// right but 64 from the left, 1 - 2 - 3 is -4 from the left but 2 from the right, and -2^2 is -4
// only when the power binds tighter than the sign.
void grammar_orders_operators_as_the_language_does() {
    const double pi = std::numbers::pi;
    const struct {
        const char* text;
        double value;
    } table[] = {
        {"1 + 2 * 3", 7.0},
        {"(1 + 2) * 3", 9.0},
        {"2 ^ 3 ^ 2", 512.0},
        {"2 ** 3 ** 2", 512.0},
        {"-2 ^ 2", -4.0},
        {"2 ^ -1", 0.5},
        {"1 - 2 - 3", -4.0},
        {"8 / 4 / 2", 1.0},
        {"-(-(1))", 1.0},
        {"+-+1", -1.0},
        {"2 * -3", -6.0},
        {"-2 * 3", -6.0},
        {"pi / 2", pi / 2},
        {"π", pi},
        {"sqrt(16) ^ 0.5", 2.0},
        {"exp(ln(3))", std::exp(std::log(3.0))},
        {"sin(pi/6) * cos(0) - tan(0)", std::sin(pi / 6)},
    };
    for (const auto& row : table) {
        const Read made = read(row.text);
        // No names also shows that pi, π and the functions are not taken for inputs, so the empty
        // input list below is enough.
        CHECK(made.ends.size() == 1 && made.names.empty());
        CHECK(same_bits(value_of(made.program(0), {}), row.value));
    }
}

// Feeds pieces by hand, without a text reader, since the step returned is what a caller builds its
// error message from. Each block calls start again because the one before it ended in a refusal.
void builder_says_what_was_due() {
    using Step = Builder::Step;
    std::vector<ExprOp> out;
    Builder builder;
    const ExprOp one{Op::Const, 0, 1.0};

    builder.start(out);
    CHECK(builder.feed(Piece::Operand, one) == Step::Taken);
    CHECK(builder.feed(Piece::Plus) == Step::Taken);
    // An operator is pending, so the expression cannot end here: the answer is WantOperand and not
    // Ended.
    CHECK(builder.feed(Piece::Other) == Step::WantOperand);

    builder.start(out);
    CHECK(builder.feed(Piece::Open) == Step::Taken);
    CHECK(builder.feed(Piece::Operand, one) == Step::Taken);
    // A refused piece leaves the builder where it was: the next feed gets the same answer. With
    // the '(' still open, even a foreign piece is WantOperator, where after a whole expression it
    // would end it.
    CHECK(builder.feed(Piece::Operand, one) == Step::WantOperator);
    CHECK(builder.feed(Piece::Other) == Step::WantOperator);

    builder.start(out);
    CHECK(builder.feed(Piece::Function, {}, Op::Sqrt) == Step::Taken);
    // A function name must be followed by '('. The builder keeps which function is waiting, so
    // that the message can name it.
    CHECK(builder.feed(Piece::Operand, one) == Step::WantOpen);
    CHECK(builder.awaited_function() == Op::Sqrt && function_name(Op::Sqrt) == "sqrt");

    // A ')' or another piece after a whole expression ends it, and leaves it to the caller.
    out.clear();
    builder.start(out);
    CHECK(builder.feed(Piece::Operand, one) == Step::Taken);
    CHECK(builder.feed(Piece::Close) == Step::Ended);
    // Only the constant was written: the ')' that ended the expression added no op.
    CHECK(out.size() == 1 && out[0].op == Op::Const);
}

void nesting_costs_heap_not_stack() {
    // Deep enough that a recursive reader, builder, evaluator or folding would overflow the
    // stack, with the sanitizers' larger frames.
    constexpr std::size_t kDepth = 1'000'000;
    // Parentheses only group and leave no op behind, so a million pairs around x come to a program
    // of one op.
    const Read parens = read(std::string(kDepth, '(') + "x" + std::string(kDepth, ')'));
    CHECK(parens.ops.size() == 1 && value_of(parens.program(0), {2.5}) == 2.5);
    // The count of signs is even, so they cancel and the value is x itself.
    const Read signs = read(std::string(kDepth, '-') + "x");
    CHECK(value_of(signs.program(0), {2.5}) == 2.5);
    std::string powers = "x";
    // Powers group from the right, x^(1^(1^...)), so no power can be applied until the text ends:
    // a million operators wait in the builder and as many values in the evaluator.
    for (std::size_t i = 0; i < kDepth; ++i) powers += "^1";
    const Read power = read(powers);
    CHECK(value_of(power.program(0), {2.5}) == 2.5);
    // The exponents fold to the constant 1 first, which leaves x^1, the one power that the table
    // of affine forms below lists as linear.
    const Affine folded = fold(power.program(0));
    CHECK(folded.kind == Affine::Kind::Linear && folded.exact && folded.scale == 1.0);
}

// The rows sit on the edges of each domain: both zeros fault as a divisor and in ln, while sqrt
// accepts -0.0. A NaN lies in neither domain and must fault too, which a plain test such as x < 0
// would miss, being false for NaN.
void evaluator_reports_faults_and_keeps_values_otherwise() {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double x;
        Fault fault;
    } table[] = {
        {"1/x", 0.0, Fault::DivisionByZero},
        {"1/x", -0.0, Fault::DivisionByZero},
        {"ln(x)", 0.0, Fault::LnOfNonPositive},
        {"ln(x)", -0.0, Fault::LnOfNonPositive},
        {"ln(x)", -1.0, Fault::LnOfNonPositive},
        {"sqrt(x)", -1e-300, Fault::SqrtOfNegative},
        {"ln(x)", std::numeric_limits<double>::quiet_NaN(), Fault::LnOfNonPositive},
        {"sqrt(x)", std::numeric_limits<double>::quiet_NaN(), Fault::SqrtOfNegative},
        {"sqrt(x)", -0.0, Fault::None},
        {"ln(x)", inf, Fault::None},
        {"x * 1e308 * 10", 1.0, Fault::None},  // an infinity is a value here
    };
    // One stack serves all rows, so evaluate must start clean whatever a faulting program left on
    // it.
    std::vector<double> stack;
    for (const auto& row : table) {
        const Read made = read(row.text);
        double value = 0.0;
        // Each text has x as its only name, so the address of one double is a complete input
        // table.
        CHECK(evaluate(made.program(0), &row.x, stack, value) == row.fault);
    }
    // IEEE 754 gives sqrt(-0.0) = -0.0; comparing with == would not notice a lost sign.
    CHECK(same_bits(value_of(read("sqrt(x)").program(0), {-0.0}), -0.0));
    CHECK(std::string(fault_message(Fault::DivisionByZero)) == "division by zero");
}

// `size` is how many characters of the text belong to the number, and `real` is set by a point or
// an exponent. An exponent without digits is left out: "2e+" gives 1, just the "2", and a lone "."
// gives 0.
void numbers_are_scanned_and_rounded_as_a_reader_of_floats() {
    const struct {
        const char* text;
        std::size_t size;
        bool real;
    } scans[] = {
        {"1", 1, false},   {"12x", 2, false}, {"1.5", 3, true},  {".5", 2, true},
        {"2.", 2, true},   {"1e3", 3, true},  {"1E-3", 4, true}, {"2e", 1, false},
        {"2e+", 1, false}, {"1.e3", 4, true}, {".", 0, false},   {"x1", 0, false},
    };
    for (const auto& row : scans) {
        const NumberScan scan = scan_number(row.text);
        // With nothing scanned, `real` has no meaning and is not compared.
        CHECK(scan.size == row.size && (scan.size == 0 || scan.real == row.real));
        // The one-pass reading takes as much, and reads the value scan and read give.
        double value = -1.0;
        CHECK(read_literal(row.text, value) == scan.size);
        // The literals carry no sign, so the initial -1.0 cannot pass for a value that was read.
        CHECK(scan.size == 0 || value == read_number(std::string_view(row.text, scan.size)));
    }
    // Exponents beyond the range of a double, and one beyond a 64-bit integer, must still be
    // consumed whole, with the character after them left alone, and give the same infinity or zero
    // as read_number.
    for (const char* far : {"1e400x", "1e-400,", "0.5e99999999999999999999)"}) {
        double value = -1.0;
        const std::size_t size = read_literal(far, value);
        CHECK(size == scan_number(far).size && same_bits(value, read_number({far, size})));
    }
    // Only a whole number of several digits counts: "01" and "000" do, a single "0" does not, and
    // a point or an exponent lifts the rule, as in "00.5" and "01e3".
    CHECK(has_leading_zero("01") && has_leading_zero("000") && !has_leading_zero("0"));
    CHECK(!has_leading_zero("10") && !has_leading_zero("0.1") && !has_leading_zero("00.5") &&
          !has_leading_zero("01e3"));
    // Too large a number becomes infinity and too small a one zero; neither is an error at this
    // level.
    CHECK(read_number("1e400") == std::numeric_limits<double>::infinity());
    CHECK(same_bits(read_number("1e-400"), 0.0));
    // Long runs of zeros must not mislead the range decision: 400 leading zeros add nothing to the
    // size of 1e-400, and 400 zeros after the point do not outweigh the huge exponent in the next
    // check.
    CHECK(read_number(std::string(400, '0') + "1e-400") == 0.0);
    CHECK(read_number("0." + std::string(400, '0') + "1e99999999999999999999") ==
          std::numeric_limits<double>::infinity());
    // The smallest subnormal and a 30-digit integer check rounding to the nearest double at the
    // ends where digits are easily lost.
    CHECK(read_number("4.9406564584124654e-324") == std::numeric_limits<double>::denorm_min());
    CHECK(read_number("0.1") == 0.1 &&
          read_number("123456789012345678901234567890") == 1.2345678901234568e29);
}

void names_are_read_with_their_index_and_split_at_top_level_commas() {
    const Read made = read("θ[3], 2*γ_0 , (θ[3] + 1) / 2, x_1[9223372036854775807]");
    CHECK(made.ends.size() == 4);
    // θ[3] occurs twice but is listed once, as input 0; the last index is the largest a signed
    // 64-bit integer holds.
    CHECK((made.names == std::vector<std::string>{"θ[3]", "γ_0", "x_1[9223372036854775807]"}));
    // Program 2 is (θ[3] + 1) / 2, so with input 0 at 3.0 it gives 4 / 2 = 2.
    CHECK(value_of(made.program(2), {3.0, 0.0, 0.0}) == 2.0);
    CHECK(is_input_name("θ[3]") && is_input_name("γ_0") && is_input_name("日本"));
    // The whole text must be one name: a trailing space, a reserved word such as pi or sin, an
    // operator, a comma or an index with a leading zero makes it none.
    for (const char* not_one : {"", "pi", "sin", "θ[3] ", "a+b", "2", "θ[01]", "a,b"}) {
        CHECK(!is_input_name(not_one));
    }
    // Columns count characters from 1, not bytes: "θ[3] +" has 6 characters in 7 bytes, and its
    // missing operand is reported at 7, one past the end. An index too large is reported at its
    // first digit.
    const struct {
        const char* text;
        std::size_t column;
    } faults[] = {
        {"θ[3] +", 7}, {"θ[9223372036854775808]", 3},
        {"x\xff", 2},  {"ψ → x", 3},
        {"(x", 3},     {"x)", 2},
        {"a,,b", 3},   {"sin x", 5},
        {"01", 1},
    };
    for (const auto& row : faults) {
        try {
            read(row.text);
            // Failure is not a NameTextError, so it passes the handler below and fails the case.
            throw Failure{std::string("read: ") + row.text};
        } catch (const NameTextError& error) {
            CHECK(error.column == row.column);
        }
    }
}

// An offset of -0.0 means nothing is added: x + -0.0 keeps every x, whereas x + 0.0 would turn
// -0.0 into 0.0. `exact` is false where rewriting changes the roundings, as from x/3 to x *
// (1.0/3). What would fault or pass through an infinity is Other, which leaves it to the
// evaluator.
void folding_finds_the_affine_forms() {
    const struct {
        const char* text;
        Affine::Kind kind;
        bool exact;
        double scale;
        double offset;
    } table[] = {
        {"x", Affine::Kind::Linear, true, 1.0, -0.0},
        {"-x", Affine::Kind::Linear, true, -1.0, -0.0},
        {"2*x + 1", Affine::Kind::Linear, true, 2.0, 1.0},
        {"1 - x", Affine::Kind::Linear, true, -1.0, 1.0},
        {"x/2", Affine::Kind::Linear, true, 0.5, -0.0},
        {"x/3", Affine::Kind::Linear, false, 1.0 / 3, -0.0},
        {"(x + 1) * 2", Affine::Kind::Linear, false, 2.0, 2.0},
        {"2*x*3", Affine::Kind::Linear, false, 6.0, -0.0},
        {"x + x", Affine::Kind::Linear, true, 2.0, -0.0},
        {"x - x", Affine::Kind::Linear, false, 0.0, 0.0},
        {"x ^ 1", Affine::Kind::Linear, true, 1.0, -0.0},
        {"sin(pi/2) + 2^3", Affine::Kind::Constant, true, 0.0, 9.0},
        {"x * x", Affine::Kind::Other, false, 0.0, 0.0},
        {"sin(x)", Affine::Kind::Other, false, 0.0, 0.0},
        {"1 / x", Affine::Kind::Other, false, 0.0, 0.0},
        {"x / 0", Affine::Kind::Other, false, 0.0, 0.0},
        {"ln(0) + x", Affine::Kind::Other, false, 0.0, 0.0},
        {"1e400", Affine::Kind::Other, false, 0.0, 0.0},
        {"x + 1e400 - 1e400", Affine::Kind::Other, false, 0.0, 0.0},
    };
    for (const auto& row : table) {
        const Read made = read(row.text);
        const Affine folded = fold(made.program(0));
        CHECK(folded.kind == row.kind);
        if (row.kind == Affine::Kind::Other) continue;
        CHECK(folded.exact == row.exact && folded.scale == row.scale);
        // A zero of either sign passes here; the sampled comparison in the next case tells them
        // apart for the exact forms.
        CHECK(same_bits(folded.offset, row.offset) || folded.offset == row.offset);
    }
    // The form has room for one input, so a sum of two names is not affine here.
    CHECK(fold(read("x + y").program(0)).kind == Affine::Kind::Other);
}

// Where the folding says exact, x * scale + offset, each step rounded, is the evaluator's value
// bit for bit, for inputs of every magnitude and sign, zeros and subnormals included. The forms
// it must not call exact are among the texts: each has inputs where the two differ.
void folding_is_exact_where_it_says_so() {
    // The first twenty texts must fold exactly and the last six must not. In x/2^1023/4 the two
    // divisions can each round a subnormal result, where one multiplication by the folded scale
    // rounds once.
    const char* texts[] = {"x",          "-x",
                           "2*x",        "x*-3",
                           "x/2",        "-x/4",
                           "x/0.125",    "x + 1",
                           "1 - x",      "x - 0.1",
                           "-(x + 2)",   "0.5*x - 3",
                           "x + x",      "x*0",
                           "x + 0",      "x - 0",
                           "-(-x)",      "x ^ 1",
                           "3*x + pi",   "x/1024 + 1e-300",
                           "x/3",        "(x + 0.1) * 3",
                           "2*x*3",      "x - x",
                           "x/2^1023/4", "(x + 1) + 1"};
    std::size_t exact = 0;
    // The fixed seed makes every run test the same samples, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::vector<double> samples = {
        0.0, -0.0, 1.0, -1.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e308, -1e308, 0.1, 3.0};
    for (int i = 0; i < 2000; ++i) {
        // Random bits, unlike a uniform distribution, spread the samples over all exponents. Some
        // come out as NaN or infinity, which the loop below skips.
        samples.push_back(std::bit_cast<double>(random()));
    }
    for (const char* text : texts) {
        const Read made = read(text);
        const Affine folded = fold(made.program(0));
        CHECK(folded.kind == Affine::Kind::Linear);
        if (!folded.exact) continue;
        ++exact;
        for (const double x : samples) {
            if (!std::isfinite(x)) continue;
            // The claim is about two roundings, the product first and then the sum; a fused
            // multiply-add rounds once and can give other bits.
            const double product = x * folded.scale;
            const double fast = product + folded.offset;
            const double slow = value_of(made.program(0), {x});
            // Two NaNs may differ in sign or payload and still be the same answer, so they pass
            // without a comparison of bits.
            CHECK(same_bits(fast, slow) || (std::isnan(fast) && std::isnan(slow)));
        }
    }
    // Without this count, a folding that called nothing exact would pass with no sample compared.
    CHECK(exact == 20);
}

// A case runs only if it is listed here. The keys must differ, since a map built from a list drops
// a repeated key without notice.
const cases::Table kCases = {
    {"expr_grammar_orders_operators_as_the_language_does",
     grammar_orders_operators_as_the_language_does},
    {"expr_builder_says_what_was_due", builder_says_what_was_due},
    {"expr_nesting_costs_heap_not_stack", nesting_costs_heap_not_stack},
    {"expr_evaluator_reports_faults_and_keeps_values_otherwise",
     evaluator_reports_faults_and_keeps_values_otherwise},
    {"expr_numbers_are_scanned_and_rounded_as_a_reader_of_floats",
     numbers_are_scanned_and_rounded_as_a_reader_of_floats},
    {"expr_names_are_read_with_their_index_and_split_at_top_level_commas",
     names_are_read_with_their_index_and_split_at_top_level_commas},
    {"expr_folding_finds_the_affine_forms", folding_finds_the_affine_forms},
    {"expr_folding_is_exact_where_it_says_so", folding_is_exact_where_it_says_so},
};

}  // namespace

// The table is built during static initialization, so this is to be called once main has begun,
// not from another source's static initializer.
const cases::Table& cases::expression_cases() { return kCases; }
