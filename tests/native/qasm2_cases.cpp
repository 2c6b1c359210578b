// Cases for the OpenQASM 2 reader and writer (core/openqasm/parse.h, write.h): the tokens and
// their errors where the reader reports them, expressions, the limits of limits.h, and a
// circuit written and read back.

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cases.h"
#include "core/openqasm/limits.h"
#include "core/openqasm/parse.h"
#include "core/openqasm/write.h"
#include "core/records.h"

namespace {

using namespace std::literals;
using circuitcore::CircuitData;
using circuitcore::CircuitInstruction;
using circuitcore::qasm2::ParseError;
using circuitcore::qasm2::ParseOptions;
using native_cases::Failure;
using native_cases::thrown;

// Parses from memory. With no `options` given the reader gets default ones, so only the include
// case, which needs a search path, passes its own.
CircuitData parse(std::string_view text, const ParseOptions& options = {}) {
    return circuitcore::qasm2::parse_text(text, options);
}

// `text` with each '@' replaced by `with`.
std::string filled(std::string_view text, std::string_view with) {
    std::string out;
    for (const char c : text) {
        if (c == '@') {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

// A gate's parameter holds either one value or a list. Both are copied into a vector here, so
// callers can compare them alike, but the result no longer tells which it was; same_gate compares
// is_list() separately for that reason.
std::vector<double> values_of(const CircuitInstruction& gate) {
    const auto& values = gate.param.values;
    const std::span<const double> held = values.is_list() ? values.list() : values.single_as_span();
    // `held` only views storage inside `gate`, so the values are copied out rather than the span
    // returned.
    return {held.begin(), held.end()};
}

// Bit for bit: -0.0 is not 0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The one value of the first gate of `text`, or a Failure that names the text.
double first_value(const std::string& text) {
    const CircuitData circuit = parse(text);
    // Both levels are checked before [0] is used on them: a text may parse to no gates, or to a
    // first gate without values, and indexing an empty vector is undefined.
    if (circuit.gates.empty() || values_of(circuit.gates[0]).empty()) {
        throw Failure{"no value read from: " + text};
    }
    return values_of(circuit.gates[0])[0];
}

std::string position(std::size_t line, std::size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// What the reader refuses: the text, where it blames, and what it says.
struct Refusal {
    // A literal with a NUL inside it needs the sv suffix: built from a plain char pointer, the
    // view would end at the NUL and the reader would be given a shorter text.
    std::string_view text;
    // Lines and columns both count from 1.
    std::size_t line;
    std::size_t column;
    // Without the position prefix, which check_refusals adds from `line` and `column`.
    std::string_view message;
};

void check_refusals(std::span<const Refusal> refusals) {
    for (const Refusal& refusal : refusals) {
        // The place is checked twice, once in the message's text and once in the error's own
        // fields, so the two cannot drift apart. `file` has to be empty because the text comes
        // from memory and not from an included file.
        const ParseError error = thrown<ParseError>(
            [&] { parse(refusal.text); },
            position(refusal.line, refusal.column) + std::string(refusal.message));
        CHECK(error.file.empty() && error.line == refusal.line && error.column == refusal.column);
    }
}

// --- tokens --------------------------------------------------------------------------------

void qasm2_tokens_are_refused_where_they_stand() {
    const Refusal refusals[] = {
        {"qreg q[1];\n\n   $", 3, 4, "unexpected character '$'"},
        // Columns count characters: each θ is two bytes.
        {"include \"θθ\" $", 1, 14, "unexpected character '$'"},
        {"qreg q[1]; ψ", 1, 12, "unexpected character 'ψ'"},
        {"qreg q[1]; \x01", 1, 12, "unexpected control character 0x01"},
        {"qreg q[1];\x7f", 1, 11, "unexpected control character 0x7F"},
        {"qreg q[1];\0"sv, 1, 11, "NUL byte in the input"},
        {"qreg q[1]; \xff", 1, 12, "invalid UTF-8"},
        {"qreg q[1]; // \xc0\x80", 1, 15, "invalid UTF-8"},  // an overlong NUL
        // A string ends at its line.
        {"include \"qelib1.inc;\nqreg q[1];", 1, 9, "unterminated string"},
        {"include \"a\0b.inc\";"sv, 1, 11, "NUL byte in the input"},
        {"qreg \"q\"[1];", 1, 6, "expected a register name, found a string"},
        {"qreg q[01];", 1, 8, "the integer '01' has a leading zero"},
        {"qreg q[1];\nU(0,0,007) q[0];", 2, 7, "the integer '007' has a leading zero"},
        {"qreg q[2.0];", 1, 8, "expected a register size, found '2.0'"},
        {"qreg q[1e3];", 1, 8, "expected a register size, found '1e3'"},
        {"qreg q[1];\nU(0,0,0) q[0.];", 2, 12, "expected an index, found '0.'"},
        {"qreg q[1]", 1, 10, "expected ';', found the end of the input"},
        {"OPENQASM 3.0;", 1, 10, "only OpenQASM 2.0 is supported, not '3.0'"},
    };
    check_refusals(refusals);
}

// A real is read as strtod reads it, on the reader's fast path and its full one; only an
// integer may not start with a zero.
void qasm2_reals_read_as_strtod_reads_them() {
    // The edges are here on purpose. "1e400" overflows to infinity and "1e-400" underflows to
    // zero. "2e-324" lies below half of the smallest subnormal, about 4.94e-324, so it rounds to
    // zero, while the literal after it is that subnormal. The last is the largest finite double.
    // "00.5", "01e3" and "012." may start with a zero since a point or an exponent makes them
    // reals; '007' is refused in the case above.
    const char* const literals[] = {".5",
                                    "1.",
                                    "1e3",
                                    "1E-2",
                                    "2.5e+1",
                                    "00.5",
                                    "01e3",
                                    "012.",
                                    "0",
                                    "7",
                                    "0.1",
                                    "1e400",
                                    "1e-400",
                                    "2e-324",
                                    "4.9406564584124654e-324",
                                    "1.7976931348623157e308"};
    for (const char* literal : literals) {
        const double expected = std::strtod(literal, nullptr);
        // The forms differ only in the spaces around the literal, so both must give the same bits
        // for the same digits.
        for (const char* form : {"qreg q[1];\nU(@,0,0) q[0];", "qreg q[1];\nU(  @ ,0,0) q[0];"}) {
            const double got = first_value(filled(form, literal));
            // Compared by bits and not within a tolerance: a reader that rounds the last digit
            // differently from strtod fails here.
            if (!same_bits(got, expected)) {
                throw Failure{filled(form, literal) + " read " + std::to_string(got)};
            }
        }
    }
}

// --- expressions ---------------------------------------------------------------------------

struct Valued {
    std::string_view expression;
    // Compared bit for bit, so a row that uses a function or pi computes its value with the same
    // operations in the same order as the expression does.
    double value;
};

void qasm2_expressions_by_precedence_and_associativity() {
    constexpr double pi = std::numbers::pi;
    // Rows are chosen so that a wrong grouping gives another number: 1-2-3 is -4 from the left but
    // 2 from the right, and 8/4/2 is 1 from the left but 4 from the right. A sign may also follow
    // an operator, as in 2*-3 and 2^-1. The last row needs a real negation: 0-0 would give 0.0,
    // whose bits differ from those of -0.0.
    const Valued table[] = {
        {"1+2*3", 7.0},
        {"(1+2)*3", 9.0},
        {"2^3^2", 512.0},  // from the right: (2^3)^2 is 64
        {"(2^3)^2", 64.0},
        {"-2^2", -4.0},  // the power binds tighter than the minus
        {"2^-1", 0.5},
        {"1-2-3", -4.0},
        {"8/4/2", 1.0},
        {"-1+2", 1.0},
        {"2*-3", -6.0},
        {"-(1+2)*3", -9.0},
        {"+3", 3.0},
        {"-+3", -3.0},
        {"+-3", -3.0},
        {"--3", 3.0},
        {"((((1))))", 1.0},
        {"2*pi", 2 * pi},
        {"-pi/4", -pi / 4},
        {"sin(pi/6)+cos(0)-tan(0)", std::sin(pi / 6) + std::cos(0.0) - std::tan(0.0)},
        {"exp(1)*ln(2)*sqrt(2)", std::exp(1.0) * std::log(2.0) * std::sqrt(2.0)},
        {"2^0.5", std::pow(2.0, 0.5)},
        {"sqrt(16)", 4.0},
        {"ln(1)", 0.0},
        {"-0", -0.0},
    };
    // The fast path, the full one, and a definition's body, evaluated at the call.
    const char* const forms[] = {
        "include \"qelib1.inc\";\nqreg q[1];\nrz(@) q[0];",
        "include \"qelib1.inc\";\nqreg q[1];\nrz(  @ ) q[0];",
        "include \"qelib1.inc\";\ngate g a { rz(@) a; }\nqreg q[1];\ng q[0];",
    };
    // Each expression runs through all three forms. In the third, rz stands in the body of g, and
    // the call to g expands to it, so first_value still finds the result in the first gate.
    for (const Valued& row : table) {
        for (const char* form : forms) {
            const std::string text = filled(form, row.expression);
            const double got = first_value(text);
            if (!same_bits(got, row.value)) {
                throw Failure{text + " gave " + std::to_string(got) + ", not " +
                              std::to_string(row.value)};
            }
        }
    }
    // Expressions over a definition's parameters.
    const CircuitData circuit =
        parse("gate g(a, b) x { U(a - b, a ^ b, -a) x; }\nqreg q[1];\ng(2, 3) q[0];");
    // With a = 2 and b = 3: a - b is -1, a ^ b is 2 to the power 3, or 8, and -a is -2. These are
    // exact in a double, so plain equality is enough here.
    const std::vector<double> expected = {-1.0, 8.0, -2.0};
    CHECK(circuit.gates.size() == 1 && values_of(circuit.gates[0]) == expected);
}

void qasm2_expressions_without_a_value_are_refused() {
    // Two kinds of place appear. An expression that parses but has no value is blamed where it
    // starts: in U(0, 1/(1-1), 0) that is the 1 at column 6, not the slash. A syntax error is
    // blamed at the token that does not fit: in U(1+,0,0) the comma at column 5.
    const Refusal refusals[] = {
        {"qreg q[1];\nU(ln(0),0,0) q[0];", 2, 3, "ln of a number that is not positive"},
        {"qreg q[1];\nU(ln(-1),0,0) q[0];", 2, 3, "ln of a number that is not positive"},
        {"qreg q[1];\nU(sqrt(-1),0,0) q[0];", 2, 3, "sqrt of a negative number or NaN"},
        {"qreg q[1];\nU(1/0,0,0) q[0];", 2, 3, "division by zero"},
        {"qreg q[1];\nU(0, 1/(1-1), 0) q[0];", 2, 6, "division by zero"},
        // In a body the call is blamed, where the value is known.
        {"gate g(a) x { U(1/a,0,0) x; }\nqreg q[1];\ng(0) q[0];", 3, 1, "division by zero"},
        {"gate g(a) x { U(ln(a),0,0) x; }\nqreg q[1];\ng(-1) q[0];", 3, 1,
         "ln of a number that is not positive"},
        {"qreg q[1];\nU(1+,0,0) q[0];", 2, 5, "expected an expression, found ','"},
        {"qreg q[1];\nU((1,0,0) q[0];", 2, 5, "expected ')' or an operator, found ','"},
        {"qreg q[1];\nU(x,0,0) q[0];", 2, 3, "'x' is not a parameter here"},
        {"qreg q[1];\nU(sin 1,0,0) q[0];", 2, 7, "expected '(' after sin"},
    };
    check_refusals(refusals);
}

// --- the limits ----------------------------------------------------------------------------

std::string lines(const std::vector<std::string>& each) {
    // One statement a line, so the statement at index i stands on line i + 1 and the last one on
    // line each.size(). The limit cases rely on this when they pass text.size() as the line to
    // blame.
    std::string text;
    for (const std::string& line : each) {
        text += line + "\n";
    }
    return text;
}

// Refused at `line`, column 1, with `message`.
void refused_at(const std::string& text, std::size_t line, const std::string& message) {
    // Column 1 is fixed because a limit blames the whole statement, and these texts start each
    // statement at the beginning of its line.
    const ParseError error = thrown<ParseError>([&] { parse(text); }, position(line, 1) + message);
    CHECK(error.line == line && error.column == 1);
}

// A program as large as the limit is read (its first byte refuses it); one byte more is
// refused before any is read. The pages are mapped, never written.
void qasm2_input_past_the_limit_is_refused_unread() {
    using circuitcore::qasm2::kMaxInputBytes;
    // One mapping serves both calls: it is one byte longer than the limit, and the first call is
    // given a view that leaves that byte out. The case relies on pages nobody wrote reading as
    // zeros.
    const native_cases::MappedPages pages(kMaxInputBytes + 1, PROT_READ);
    // Failing to get the range fails the case; it does not count as a pass.
    if (pages.start == nullptr) {
        throw Failure{"no address range for the case"};
    }
    const char* zeros = reinterpret_cast<const char*>(pages.start);
    thrown<ParseError>([&] { parse({zeros, kMaxInputBytes}); },
                       position(1, 1) + "NUL byte in the input");
    const ParseError error = thrown<ParseError>(
        [&] { parse({zeros, kMaxInputBytes + 1}); },
        "the input is " + std::to_string(kMaxInputBytes + 1) +
            " bytes: more than the input limit of " + std::to_string(kMaxInputBytes) + " bytes");
    CHECK(error.line == 0 && error.column == 0);
}

// The limit counts every application, of a gate that makes nothing too (Qiskit's delay, which
// is dropped), and charges a statement whole before anything is made: a broadcast, or a
// definition expanded 2^40 times over.
void qasm2_gate_applications_stop_at_the_limit() {
    using circuitcore::qasm2::kMaxGateApplications;
    // Fixes the limit at 16777216. The statements below are sized against it, so a changed limit
    // stops the build here and the numbers have to be looked at again.
    static_assert(kMaxGateApplications == std::uint64_t{1} << 24);
    const std::string message = "expansion limit: this statement would take the circuit past " +
                                std::to_string(kMaxGateApplications) + " gate applications";
    // The broadcast over the register takes 16777215 applications and the single delay one more,
    // which lands exactly on the limit and is still allowed.
    std::vector<std::string> text = {"opaque delay(t) a;",
                                     "qreg q[" + std::to_string(kMaxGateApplications - 1) + "];",
                                     "delay(0) q;", "delay(0) q[0];"};
    // No gates come back because delay is dropped, yet the next statement shows that its
    // applications were counted.
    CHECK(parse(lines(text)).gates.empty());
    // The same statement as the line before it, now one application past the limit, so the count
    // must carry over from statement to statement.
    text.push_back("delay(0) q[0];");
    refused_at(lines(text), text.size(), message);
    refused_at("qreg q[4294967295];\nU(0,0,0) q;", 2, message);
    text = {"qreg q[1];", "gate g0 a { U(0,0,0) a; }"};
    // Each gate calls the one before it twice, so g1 stands for 2 applications of U, g2 for 4 and
    // g40 for 2^40, from a text of only 43 lines. Expanding first and counting afterwards would
    // not finish in reasonable time.
    for (int i = 1; i <= 40; ++i) {
        const std::string before = "g" + std::to_string(i - 1);
        text.push_back("gate g" + std::to_string(i) + " a { " + before + " a; " + before + " a; }");
    }
    text.push_back("g40 q[0];");
    refused_at(lines(text), text.size(), message);
}

// A gate of 64 qubits, broadcast over registers of `size`, hands its body 64 operands a call.
std::string wide_broadcast(std::uint64_t size) {
    std::vector<std::string> text;
    std::string qubits;
    std::string registers;
    for (int i = 0; i < 64; ++i) {
        // The comma goes before each name except the first, giving "a0,a1,...,a63".
        qubits += (i ? ",a" : "a") + std::to_string(i);
        registers += (i ? ",r" : "r") + std::to_string(i);
    }
    // The body is empty, so the calls make no gates and what is measured is the operands alone.
    text.push_back("gate w " + qubits + " { }");
    for (int i = 0; i < 64; ++i) {
        text.push_back("qreg r" + std::to_string(i) + "[" + std::to_string(size) + "];");
    }
    text.push_back("w " + registers + ";");
    return lines(text);
}

void qasm2_operands_stop_at_the_limit() {
    using circuitcore::qasm2::kMaxOperands;
    // 2^26 divides evenly by the gate's 64 qubits, which lets the broadcast below hit the limit
    // exactly.
    static_assert(kMaxOperands == std::uint64_t{1} << 26);
    // Registers of 2^20 qubits give 2^20 calls of 64 operands, or 2^26: allowed. The calls
    // themselves stay well under the 2^24 gate applications, so that limit cannot answer first.
    CHECK(parse(wide_broadcast(kMaxOperands / 64)).gates.empty());
    // One more qubit in each register adds one call and so 64 operands, 67108928 against a limit
    // of 67108864.
    refused_at(wide_broadcast(kMaxOperands / 64 + 1), 66,
               "operand limit: this statement would take the circuit past " +
                   std::to_string(kMaxOperands) + " qubits and values in gate applications");
}

// A body whose expression takes 2047 operations, called 2^18 times: the call is refused
// before one is evaluated.
void qasm2_evaluations_stop_at_the_limit() {
    using circuitcore::qasm2::kMaxEvaluations;
    std::string sum = "x";
    // Ends with 1024 names joined by 1023 plus signs, together the 2047 operations.
    for (int i = 1; i < 1024; ++i) {
        sum += "+x";
    }
    std::vector<std::string> text = {"gate z(x) a { }", "gate e0(x) a { z(" + sum + ") a; }"};
    // As with the doubled gates above, e1 calls e0 twice and e18 reaches it 2^18 times, which
    // makes 2047 * 262144 = 536608768 operations. Those 2^18 calls are far fewer than the 2^24
    // gate applications allowed, so the refusal has to come from the evaluation limit.
    for (int i = 1; i <= 18; ++i) {
        const std::string before = "e" + std::to_string(i - 1);
        text.push_back("gate e" + std::to_string(i) + "(x) a { " + before + "(x) a; " + before +
                       "(x) a; }");
    }
    text.push_back("qreg q[1];");
    text.push_back("e18(0.5) q[0];");
    refused_at(lines(text), text.size(),
               "evaluation limit: this statement would take the program past " +
                   std::to_string(kMaxEvaluations) +
                   " operations evaluating the parameters of definitions");
}

// A folder of its own, removed with what it holds.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder() {
        // mkdtemp replaces the X's in place, so the pattern must be a string of our own that can
        // be written to.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qasm2-cases-XXXXXX").string();
        // When this throws, the destructor does not run, as the object was not fully constructed;
        // there is no folder to remove then.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw Failure{"no temporary folder"};
        }
        path = pattern;
    }
    ~TemporaryFolder() {
        // The overload that takes an error code does not report a failed removal by throwing. An
        // exception leaving a destructor would end the whole program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void write(const std::string& name, std::string_view text) const {
        std::FILE* file = std::fopen((path / name).c_str(), "wb");
        const bool written =
            file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // The order matters: the null test comes first so that fclose is not given a null file,
        // and fclose comes before `written` so that the file is closed even after a short write.
        // The result of fclose counts because buffered bytes may reach the disk only then.
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            throw Failure{"cannot write " + name};
        }
    }
};

// inc1.inc includes inc2.inc, and so on to the last, which declares `deepest`: the program
// and the files it includes from inc2.inc on nest as deep as allowed, from inc1.inc one more.
void qasm2_includes_stop_at_the_depth_limit() {
    using circuitcore::qasm2::kMaxIncludeDepth;
    // Has to outlive both parses, which open the files by name; they are removed at the end of the
    // case.
    const TemporaryFolder folder;
    const auto name = [](std::size_t i) { return "inc" + std::to_string(i) + ".inc"; };
    // Starting from inc2.inc there are kMaxIncludeDepth files up to the last; starting from
    // inc1.inc there is one more.
    const std::size_t last = kMaxIncludeDepth + 1;
    for (std::size_t i = 1; i < last; ++i) {
        folder.write(name(i), "include \"" + name(i + 1) + "\";\n");
    }
    folder.write(name(last), "opaque deepest a;\n");
    ParseOptions options;
    options.include_path = {folder.path.string()};
    const CircuitData deepest =
        parse("include \"" + name(2) + "\";\nqreg q[1];\ndeepest q[0];", options);
    // An opaque gate other than delay is kept under its own name, so finding it proves that the
    // deepest file was really read.
    CHECK(deepest.gates.size() == 1 && deepest.gates[0].name == "deepest");
    // The file blamed is the last one that could still be opened, at its own include statement,
    // and not the program that started the chain. It is named as the include wrote it, without the
    // folder's path.
    const ParseError error =
        thrown<ParseError>([&] { parse("include \"" + name(1) + "\";", options); },
                           name(last - 1) + ": line 1, column 1: includes nest more than " +
                               std::to_string(kMaxIncludeDepth) + " deep (an include cycle?)");
    CHECK(error.file == name(last - 1) && error.line == 1 && error.column == 1);
}

// --- written and read back -----------------------------------------------------------------

CircuitInstruction instruction(std::string_view name, std::vector<std::uint32_t> target,
                               std::vector<std::uint32_t> ctrl = {}) {
    CircuitInstruction made;
    made.name = name;
    for (const std::uint32_t qubit : target) made.target.push_back(qubit);
    for (const std::uint32_t qubit : ctrl) made.ctrl.push_back(qubit);
    return made;
}

// Several values are kept as a list, while the overload below keeps a bare double as a single
// value. The two read the same through values_of but are told apart by is_list(), and the round
// trip must keep that difference.
CircuitInstruction rotation(CircuitInstruction made, std::vector<double> values) {
    made.rotation = true;
    made.param.values.assign_list(values);
    return made;
}

CircuitInstruction rotation(CircuitInstruction made, double value) {
    made.rotation = true;
    made.param.values = value;
    return made;
}

// Compares what the text can carry. std::equal is given both ends of both ranges, so a different
// number of qubits or values is a mismatch and not a read past the shorter one.
bool same_gate(const CircuitInstruction& a, const CircuitInstruction& b) {
    const std::vector<double> values = values_of(a);
    const std::vector<double> other = values_of(b);
    return a.name.view() == b.name.view() &&
           std::equal(a.target.begin(), a.target.end(), b.target.begin(), b.target.end()) &&
           std::equal(a.ctrl.begin(), a.ctrl.end(), b.ctrl.begin(), b.ctrl.end()) &&
           a.rotation == b.rotation && a.dagger == b.dagger &&
           a.param.values.is_list() == b.param.values.is_list() &&
           std::equal(values.begin(), values.end(), other.begin(), other.end(), same_bits);
}

// Every field the language carries comes back: names, qubits, values to the bit (the
// shortest text of each, -0.0 and subnormals included), one value or a list, and the flags.
void qasm2_written_circuit_reads_back_as_itself() {
    CircuitData circuit;
    circuit.num_qubits = 3;
    // The adjoint is a flag on S, not a name of its own, and has to come back in that shape.
    CircuitInstruction sdg = instruction("S", {1});
    sdg.dagger = true;
    // The list mixes names of the standard library with myop, one and bare, which the written text
    // has to make known by itself, since it is read back with default options. Some qubits are out
    // of order, such as {2, 0}, so that a sorted or swapped operand list shows up.
    for (CircuitInstruction& made : std::vector<CircuitInstruction>{
             rotation(instruction("RX", {0}), 0.1),
             rotation(instruction("U3", {1}), {1e-300, -2.5, 1e20}),
             instruction("CX", {2}, {0}),
             sdg,
             rotation(instruction("CU", {0}, {2}), {std::numbers::pi, -0.0, 5e-324, 123456789.125}),
             rotation(instruction("myop", {2, 0}), {0.5, -1.0}),
             rotation(instruction("one", {1}), 0.25),
             instruction("bare", {0, 1, 2}),
             instruction("H", {2}),
             rotation(instruction("RZZ", {0, 1}), -1.5),
         }) {
        circuit.gates.push_back(std::move(made));
    }
    const std::string text = circuitcore::qasm2::write_text(circuit);
    const CircuitData read = parse(text);
    // The counts are compared first because the loop below uses one index for both lists.
    CHECK(read.num_qubits == circuit.num_qubits && read.gates.size() == circuit.gates.size());
    for (std::size_t i = 0; i < circuit.gates.size(); ++i) {
        if (!same_gate(read.gates[i], circuit.gates[i])) {
            throw Failure{"gate " + std::to_string(i) + " read back otherwise from:\n" + text};
        }
    }
    // Writing what was read must give the same text, so a second trip changes nothing.
    CHECK(circuitcore::qasm2::write_text(read) == text);
}

// The functions have internal linkage, so this table is how they are handed out by name. A new
// case needs its entry here.
const native_cases::RegisterCases registered{
    {"qasm2_tokens_are_refused_where_they_stand", qasm2_tokens_are_refused_where_they_stand},
    {"qasm2_reals_read_as_strtod_reads_them", qasm2_reals_read_as_strtod_reads_them},
    {"qasm2_expressions_by_precedence_and_associativity",
     qasm2_expressions_by_precedence_and_associativity},
    {"qasm2_expressions_without_a_value_are_refused",
     qasm2_expressions_without_a_value_are_refused},
    {"qasm2_input_past_the_limit_is_refused_unread", qasm2_input_past_the_limit_is_refused_unread},
    {"qasm2_gate_applications_stop_at_the_limit", qasm2_gate_applications_stop_at_the_limit},
    {"qasm2_operands_stop_at_the_limit", qasm2_operands_stop_at_the_limit},
    {"qasm2_evaluations_stop_at_the_limit", qasm2_evaluations_stop_at_the_limit},
    {"qasm2_includes_stop_at_the_depth_limit", qasm2_includes_stop_at_the_depth_limit},
    {"qasm2_written_circuit_reads_back_as_itself", qasm2_written_circuit_reads_back_as_itself},
};

}  // namespace
