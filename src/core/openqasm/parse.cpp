/*
 * Reads an OpenQASM 2 program into a flat list of gate instructions, with registers turned into
 * global qubit numbers and definitions expanded down to mapped or opaque gates. Tokens come from a
 * stack of sources, and each statement is checked as it is read: declarations fill the symbol,
 * register and definition tables that later statements look up, so a name has to be declared
 * before its use. A gate call is tried by a direct byte reader first and then by the full one, and
 * both charge the limits before they emit anything. The first error is thrown and ends the parse.
 */
#include "core/openqasm/parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>

#include "core/expr/builder.h"
#include "core/expr/number.h"
#include "core/expr/program.h"
#include "core/openqasm/gate_mapping.h"
#include "core/openqasm/limits.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

// The line and column count from 1. Errors that belong to no place in a text, such as an oversized
// input, are thrown with 0 for both and an empty file name.
ParseError::ParseError(const std::string& message, std::string file, std::size_t line,
                       std::size_t column)
    : std::runtime_error(message), file(std::move(file)), line(line), column(column) {}

// `number` is the system's errno value, kept beside the message so that a caller can tell the
// causes apart.
FileError::FileError(const std::string& message, int number)
    : std::runtime_error(message), number(number) {}

namespace {

// ---- Tokens --------------------------------------------------------------------------------

enum class Tok : std::uint8_t {
    End,
    Id,
    Int,
    Real,
    Str,
    LParen,
    RParen,
    LBracket,
    RBracket,
    LBrace,
    RBrace,
    Comma,
    Semi,
    Arrow,
    EqEq,
    Plus,
    Minus,
    Star,
    Slash,
    Caret,
};

struct Token {
    Tok kind = Tok::End;
    const char* begin = nullptr;
    std::size_t size = 0;
    std::string_view text() const { return {begin, size}; }
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// One table lookup per byte in the lexer's loops.
constexpr std::uint8_t kSpace = 1;
constexpr std::uint8_t kIdChar = 2;
// Each byte has one class at most, which is why the tests compare with == and not with a mask.
// Bytes from 0x80 up stay 0, so a letter past ASCII ends a name and is then refused by the lexer.
constexpr std::array<std::uint8_t, 256> kCharClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (const char c : {' ', '\n', '\t', '\r', '\f', '\v'})
        table[static_cast<unsigned char>(c)] = kSpace;
    for (int c = 0; c < 256; ++c) {
        if (is_lower(char(c)) || is_upper(char(c)) || is_digit(char(c)) || c == '_') {
            table[c] = kIdChar;
        }
    }
    return table;
}();

bool is_space(char c) { return kCharClass[static_cast<unsigned char>(c)] == kSpace; }
bool is_id_char(char c) { return kCharClass[static_cast<unsigned char>(c)] == kIdChar; }

// ---- Reading files -------------------------------------------------------------------------

// The system reads a path up to its first NUL: one with a NUL inside would name another file.
void refuse_embedded_nul(const std::string& path, const char* what) {
    if (path.find('\0') != std::string::npos) {
        throw ParseError(std::string("embedded null byte in ") + what, {}, 0, 0);
    }
}

// The whole file, refused past `budget` bytes before anything is read. Opened without
// blocking and checked on the open file, so that a FIFO or a device neither hangs nor streams.
// What the system refuses is a FileError with its error number, a folder included, as open()
// has it.
std::string read_file(const std::string& path, std::size_t budget) {
    const std::string shown = quoted_text(path);
    const auto system_error = [&](const char* doing, int number) {
        return FileError(std::string(doing) + " " + shown + ": " + std::strerror(number), number);
    };
    // The descriptor is closed on each way out of the function, the exceptions below included. A
    // failed open leaves a negative number, which the destructor passes over.
    struct Descriptor {
        int number;
        ~Descriptor() {
            if (number >= 0) ::close(number);
        }
    } const file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const int descriptor = file.number;
    if (descriptor < 0) throw system_error("cannot open", errno);
    struct stat status{};
    if (::fstat(descriptor, &status) != 0) throw system_error("cannot read", errno);
    if (S_ISDIR(status.st_mode)) throw system_error("cannot read", EISDIR);
    if (!S_ISREG(status.st_mode)) {
        throw ParseError(shown + " is not a regular file", {}, 0, 0);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // `budget` is what is left of the input limit once the texts already read are counted, so a
    // file can be refused here while smaller than the limit the message names.
    if (size > budget) {
        throw ParseError(shown + " is " + std::to_string(size) +
                             " bytes: more than the input limit of " +
                             std::to_string(kMaxInputBytes) + " bytes",
                         {}, 0, 0);
    }
    // One byte past the size, which must find the end.
    std::string contents(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t done = 0;
    // A read may return fewer bytes than asked, so the loop goes on until the buffer is full or
    // the file ends. A read interrupted by a signal is tried again, not reported.
    while (done < contents.size()) {
        const ssize_t got = ::read(descriptor, contents.data() + done, contents.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw system_error("cannot read", errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // For a file of 100 bytes the buffer holds 101. A file that grew fills all 101 and one that
    // shrank stops short of 100, and both differ from the size fstat gave.
    if (done != size) {
        throw ParseError(shown + " changed while it was read", {}, 0, 0);
    }
    contents.pop_back();
    return contents;
}

// One text being read: the program or an included file.
struct Source {
    std::string file;  // empty for the program itself
    std::string_view text;
    const char* at;  // the next byte to lex
    Token token;     // the current token
};

// ---- Expressions ---------------------------------------------------------------------------

// The one engine's (core/expr): a definition's body holds its calls' programs, over the
// definition's parameters as the program's inputs.
using expr::ExprOp;
using expr::Op;

// ---- Gates ---------------------------------------------------------------------------------

// What calls cost against the limits. Each count stops at its limit + 1, so that a count times
// a broadcast (under 2^32) never overflows.
struct Cost {
    // Calls made, counting the call itself and the calls nested in its expansion, even those that
    // emit no instruction.
    std::uint64_t applications = 0;
    // Parameters and qubits handed over, summed over those calls.
    std::uint64_t operands = 0;
    // Operations in the parameter programs of the definitions' bodies. Expressions written at the
    // top level are not counted, since they are evaluated once per statement.
    std::uint64_t evaluations = 0;
};

// One row per count of Cost. The member pointer lets adding, checking and spending loop over the
// same table, so a new count needs a row here to be limited at all.
struct Limit {
    std::uint64_t Cost::* count;
    std::uint64_t most;
    const char* before;  // the message, around `most`
    const char* after;
};

constexpr std::array<Limit, 3> kLimits{{
    {&Cost::applications, kMaxGateApplications,
     "expansion limit: this statement would take the circuit past ", " gate applications"},
    {&Cost::operands, kMaxOperands, "operand limit: this statement would take the circuit past ",
     " qubits and values in gate applications"},
    {&Cost::evaluations, kMaxEvaluations,
     "evaluation limit: this statement would take the program past ",
     " operations evaluating the parameters of definitions"},
}};
// A count can reach its limit + 1, so this keeps it at 2^31 or less. Multiplied by a broadcast
// under 2^32 it stays below 2^63, and adding what is already spent still fits in 64 bits.
static_assert(std::ranges::all_of(kLimits, [](const Limit& limit) {
    return limit.most < std::uint64_t{1} << 31;
}));

Cost operator+(const Cost& left, const Cost& right) {
    Cost sum;
    for (const Limit& limit : kLimits) {
        // Definitions that call each other twice at each level double the cost per level, and 64
        // levels would wrap the count. Held at limit + 1, the sum is still too large for one call,
        // so nothing is lost by forgetting the true number.
        sum.*limit.count = std::min(left.*limit.count + right.*limit.count, limit.most + 1);
    }
    return sum;
}

// One application, carrying its qubits and values or handing them to its definition's body.
Cost call_cost(std::uint64_t num_params, std::uint64_t num_qubits) {
    return Cost{} + Cost{1, num_params + num_qubits, 0};  // `+` caps the count
}

// Mapped gates come from the gate table, Opaque ones are emitted under their own name, Defined
// ones are expanded into their bodies, and Skipped ones are checked and charged but emit nothing.
enum class GateKind : std::uint8_t { Mapped, Opaque, Defined, Skipped };

// A gate is referred to by its index in gates_. A definition is added after its body has been
// read, so the calls in a body refer to smaller indexes than the definition's own.
struct Gate {
    std::string_view name;
    GateKind kind;
    std::uint32_t num_params;
    std::uint32_t num_qubits;
    const GateMapping* mapping = nullptr;
    // Defined: its calls, body_calls[body_begin, body_end).
    std::uint32_t body_begin = 0;
    // Equal to body_begin for an empty body, whose call expands to nothing.
    std::uint32_t body_end = 0;
    // What one call costs, itself and its expansion counted.
    Cost cost{};
};

// A call inside a definition: its parameters as expressions over the definition's
// parameters, its qubits as the definition's qubit numbers.
struct BodyCall {
    std::uint32_t gate;
    std::uint32_t exprs_begin;   // `gate.num_params` entries of body_exprs
    std::uint32_t qubits_begin;  // `gate.num_qubits` entries of body_qubits
};

// Offsets into body_ops_, not pointers, because that vector grows while later definitions are
// read.
struct ExprRange {
    std::uint32_t begin;
    std::uint32_t end;
};

enum class SymbolKind : std::uint8_t { QReg, CReg, Gate };

// `index` selects an entry of qregs_, cregs_ or gates_, depending on `kind`.
struct Symbol {
    SymbolKind kind;
    std::uint32_t index;
};

// Registers of a kind are laid end to end in order of declaration: after `qreg a[2]; qreg b[3];` a
// has first 0 and b has first 2, so b[1] is qubit 3. Qubits and classical bits are numbered apart.
struct Register {
    std::uint32_t first;
    std::uint32_t size;
};

// A qubit or classical argument: a whole register or one of its elements.
struct Argument {
    std::uint32_t first;
    std::uint32_t size;  // the register's size for a whole register, else 1
    bool whole;
};

// The numbers [first, first + size).
struct Span {
    std::uint64_t first;
    std::uint64_t size;
};

// Whether two spans share a number. Sorts them: then only neighbours can.
bool overlapping(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        // Spans {0, 3} and {2, 1} overlap because 0 + 3 > 2. Spans {0, 2} and {2, 1} only touch,
        // since 2 > 2 is false.
        if (spans[i - 1].first + spans[i - 1].size > spans[i].first) return true;
    }
    return false;
}

class Parser {
public:
    // The built-in gates are known from the start, without an include. Comparing row addresses
    // picks the row a name stands for among the built-ins, as the table may hold the same name for
    // another library.
    Parser(const ParseOptions& options) : options_(options) {
        for (const GateMapping& row : gate_mappings()) {
            if (builtin_mapping(row.qasm_name) == &row) {
                add_mapped_gate(row);
            }
        }
    }

    CircuitData parse(std::string_view text) {
        if (text.size() > kMaxInputBytes) {
            throw ParseError("the input is " + std::to_string(text.size()) +
                                 " bytes: more than the input limit of " +
                                 std::to_string(kMaxInputBytes) + " bytes",
                             {}, 0, 0);
        }
        // The program's own text counts against the limit that included files share, so the budget
        // left for a file is found by subtraction and cannot go below zero.
        input_bytes_ = text.size();
        // An instruction takes some 25 bytes of text; a guess that a program of comments
        // makes too large costs address space, not written memory, and is bounded.
        circuit_.gates.reserve(std::min<std::size_t>(text.size() / 24, std::size_t{1} << 20));
        // The source's position is a pointer into `text`, and so are the names kept in the tables.
        // The text therefore has to stay alive and in place for the whole parse.
        sources_.push_back(Source{{}, text, text.data(), {}});
        advance();
        statements();
        circuit_.num_qubits = static_cast<std::uint32_t>(num_qubits_);
        // The circuit is moved out, so a Parser serves for one program.
        return std::move(circuit_);
    }

private:
    // ---- Errors ----------------------------------------------------------------------------

    [[noreturn]] void fail_at(const char* where, const std::string& message) const {
        const Source& source = sources_.back();
        std::size_t line = 1;
        const char* line_start = source.text.data();
        for (const char* p = source.text.data(); p < where; ++p) {
            if (*p == '\n') {
                ++line;
                line_start = p + 1;
            }
        }
        // Columns count characters: UTF-8 continuation bytes do not start one.
        std::size_t column = 1;
        for (const char* p = line_start; p < where; ++p) {
            column += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        }
        std::string prefix = source.file.empty() ? std::string() : escaped_text(source.file) + ": ";
        throw ParseError(prefix + "line " + std::to_string(line) + ", column " +
                             std::to_string(column) + ": " + message,
                         source.file, line, column);
    }

    [[noreturn]] void fail(const std::string& message) const { fail_at(current().begin, message); }

    static std::string describe(const Token& token) {
        switch (token.kind) {
            case Tok::End:
                return "the end of the input";
            case Tok::Str:
                return "a string";
            default:
                return quoted_text(token.text());
        }
    }

    // ---- Lexing ----------------------------------------------------------------------------

    const Token& current() const { return sources_.back().token; }
    Tok kind() const { return current().kind; }

    // Replaces the current token of the top source with the next one. Code that needs the old
    // token afterwards has to copy it first. At the end of a source the token is End, and
    // advancing again leaves it so: going back to the outer source is the work of statements().
    void advance() {
        Source& source = sources_.back();
        const char* p = source.at;
        const char* end = source.text.data() + source.text.size();
        for (;;) {
            while (p < end && is_space(*p)) ++p;
            if (p + 1 < end && p[0] == '/' && p[1] == '/') {
                p += 2;
                while (p < end && *p != '\n') {
                    p = checked_text_byte(p, end);
                }
                continue;
            }
            break;
        }
        Token& token = source.token;
        token.begin = p;
        if (p == end) {
            token.kind = Tok::End;
            token.size = 0;
            source.at = p;
            return;
        }
        const char c = *p;
        const char* start = p;
        if (is_lower(c) || is_upper(c)) {
            ++p;
            while (p < end && is_id_char(*p)) ++p;
            token.kind = Tok::Id;
        } else if (const expr::NumberScan scan =
                       expr::scan_number({p, static_cast<std::size_t>(end - p)});
                   scan.size != 0) {
            p += scan.size;
            const std::string_view literal(start, scan.size);
            if (expr::has_leading_zero(literal)) {
                fail_at(start, "the integer " + quoted_text(literal) + " has a leading zero");
            }
            token.kind = scan.real ? Tok::Real : Tok::Int;
        } else if (c == '"') {
            ++p;
            while (p < end && *p != '"' && *p != '\n') {
                p = checked_text_byte(p, end);
            }
            if (p == end || *p != '"') {
                fail_at(start, "unterminated string");
            }
            ++p;
            token.kind = Tok::Str;
        } else {
            ++p;
            switch (c) {
                case '(':
                    token.kind = Tok::LParen;
                    break;
                case ')':
                    token.kind = Tok::RParen;
                    break;
                case '[':
                    token.kind = Tok::LBracket;
                    break;
                case ']':
                    token.kind = Tok::RBracket;
                    break;
                case '{':
                    token.kind = Tok::LBrace;
                    break;
                case '}':
                    token.kind = Tok::RBrace;
                    break;
                case ',':
                    token.kind = Tok::Comma;
                    break;
                case ';':
                    token.kind = Tok::Semi;
                    break;
                case '+':
                    token.kind = Tok::Plus;
                    break;
                case '*':
                    token.kind = Tok::Star;
                    break;
                case '/':
                    token.kind = Tok::Slash;
                    break;
                case '^':
                    token.kind = Tok::Caret;
                    break;
                case '-':
                    if (p < end && *p == '>') {
                        ++p;
                        token.kind = Tok::Arrow;
                    } else {
                        token.kind = Tok::Minus;
                    }
                    break;
                case '=':
                    if (p < end && *p == '=') {
                        ++p;
                        token.kind = Tok::EqEq;
                        break;
                    }
                    // OpenQASM 2 has no single `=`, so one falls through to the error.
                    [[fallthrough]];
                default:
                    bad_byte(start, end);
            }
        }
        token.size = static_cast<std::size_t>(p - start);
        source.at = p;
    }

    // Steps over one character of a comment or string: any valid UTF-8 but NUL.
    const char* checked_text_byte(const char* p, const char* end) const {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == 0) {
            fail_at(p, "NUL byte in the input");
        }
        if (byte < 0x80) return p + 1;
        const std::size_t length = utf8_length(reinterpret_cast<const unsigned char*>(p),
                                               static_cast<std::size_t>(end - p));
        if (length == 0) {
            fail_at(p, "invalid UTF-8");
        }
        // Moving by whole characters means a string's closing quote is looked for at character
        // starts only.
        return p + length;
    }

    [[noreturn]] void bad_byte(const char* p, const char* end) const {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == 0) {
            fail_at(p, "NUL byte in the input");
        }
        if (byte >= 0x80) {
            const std::size_t length = utf8_length(reinterpret_cast<const unsigned char*>(p),
                                                   static_cast<std::size_t>(end - p));
            fail_at(p, length == 0 ? "invalid UTF-8"
                                   : "unexpected character " + quoted_text({p, length}));
        }
        if (byte < 0x20 || byte == 0x7F) {
            // The longest text is four characters, as in 0x1F, plus the terminator.
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", byte);
            fail_at(p, std::string("unexpected control character ") + code);
        }
        fail_at(p, "unexpected character " + quoted_text({p, 1}));
    }

    void expect(Tok wanted, const char* what) {
        if (kind() != wanted) {
            fail(std::string("expected ") + what + ", found " + describe(current()));
        }
        advance();
    }

    bool is_keyword(std::string_view word) const {
        return kind() == Tok::Id && current().text() == word;
    }

    // An identifier as the language allows it: a lower-case letter first.
    std::string_view identifier(const char* what) {
        if (kind() != Tok::Id) {
            fail(std::string("expected ") + what + ", found " + describe(current()));
        }
        const std::string_view name = current().text();
        // The lexer makes an Id of a word with a capital first, so that such a word gets this
        // message and not one about a stray character. U and CX pass because they name the
        // built-in gates, and declaring either again fails as already defined.
        if (!is_lower(name[0]) && name != "U" && name != "CX") {
            fail(quoted_text(name) +
                 ": identifiers start with a lower-case letter (only U and CX do not)");
        }
        advance();
        return name;
    }

    // A non-negative integer of at most `most`.
    std::uint64_t integer(const char* what, std::uint64_t most) {
        if (kind() != Tok::Int) {
            fail(std::string("expected ") + what + ", found " + describe(current()));
        }
        std::uint64_t value = 0;
        const auto [end, error] =
            std::from_chars(current().begin, current().begin + current().size, value);
        // A literal past 64 bits sets `error`, and one within them but above `most` fails the
        // comparison. The text is quoted as written because `value` may not hold it.
        if (error != std::errc() || value > most) {
            fail(std::string(what) + " " + std::string(current().text()) + " is more than " +
                 std::to_string(most));
        }
        advance();
        return value;
    }

    // ---- Statements ------------------------------------------------------------------------

    void statements() {
        // Tells whether anything came before the header. The header may be left out, but once a
        // statement or an include has been read it is refused.
        bool first = true;
        for (;;) {
            if (kind() == Tok::End) {
                // The end of the program ends the parse, while the end of an included file only
                // uncovers the source below. Since each statement expects its ';' within the
                // source it began in, no statement runs on from a file into the text that includes
                // it.
                if (sources_.size() == 1) return;
                sources_.pop_back();  // an included file ends; the include's ';' is current
                advance();
                continue;
            }
            if (is_keyword("OPENQASM")) {
                if (!first || sources_.size() > 1) {
                    fail("the OPENQASM header must come first");
                }
                advance();
                // The version is compared as text, so `2` and `2.0` are accepted and `2.00` is
                // refused.
                if ((kind() != Tok::Real && kind() != Tok::Int) ||
                    (current().text() != "2.0" && current().text() != "2")) {
                    fail("only OpenQASM 2.0 is supported, not " + describe(current()));
                }
                advance();
                expect(Tok::Semi, "';'");
            } else if (is_keyword("include")) {
                include();
            } else {
                statement();
            }
            first = false;
        }
    }

    void statement() {
        if (kind() != Tok::Id) {
            fail("expected a statement, found " + describe(current()));
        }
        const std::string_view word = current().text();
        // Words are compared before gates are looked up, so a statement opening with one of these
        // words is not read as a gate call.
        if (word == "qreg" || word == "creg") {
            register_declaration(word == "qreg");
        } else if (word == "gate") {
            gate_definition();
        } else if (word == "opaque") {
            opaque_declaration();
        } else if (word == "barrier") {
            // It takes every qubit it names at once: its registers are not paired, and their
            // sizes may differ.
            advance();
            for (;;) {
                // The argument is checked for being a declared qubit register or an element of
                // one, and then dropped: a barrier adds nothing to the circuit.
                argument(SymbolKind::QReg, "a qubit argument");
                if (kind() != Tok::Comma) break;
                advance();
            }
            expect(Tok::Semi, "';'");
        } else if (word == "measure" || word == "reset" || word == "if") {
            // This path is taken whether or not such statements are allowed, and non_unitary
            // decides. The gate call is tried last, and fast_gate_call leaves the token where it
            // was when it returns false, so gate_call starts from the same name.
            non_unitary(word);
        } else if (!fast_gate_call()) {
            gate_call();
        }
    }

    void include() {
        const char* where = current().begin;
        advance();
        if (kind() != Tok::Str) {
            fail("expected a file name in double quotes, found " + describe(current()));
        }
        // Cuts off the two quotes. The name is taken literally, with no escapes, and holds neither
        // a newline nor a NUL, because the lexer refuses both inside a string.
        const std::string name(current().begin + 1, current().size - 2);
        advance();
        // The ';' is checked but not passed before the file is pushed. It waits as the outer
        // source's current token, and the advance after the pop steps over it. Passing it here
        // would make that later advance skip the first token of the next statement.
        if (kind() != Tok::Semi) {
            fail("expected ';', found " + describe(current()));
        }
        // This name is answered from the gate table and not from disk, so it needs no include path
        // and adds nothing to the input count.
        if (name == "qelib1.inc") {
            include_qelib1(where);
            advance();
            return;
        }
        // The program itself takes one place in the stack. With 32 files open inside one another
        // there are 33 sources, and a further include is refused.
        if (sources_.size() > kMaxIncludeDepth) {
            fail_at(where, "includes nest more than " + std::to_string(kMaxIncludeDepth) +
                               " deep (an include cycle?)");
        }
        std::string text = read_include(where, name);
        input_bytes_ += text.size();
        // The text is kept until the parse ends, not just until the file does, because gate and
        // register names are views into it. A deque leaves its elements in place when it grows; a
        // vector would move the strings, and the bytes of a short one may be stored in the string
        // object itself.
        included_.push_back(std::move(text));
        const std::string_view view = included_.back();
        sources_.push_back(Source{name, view, view.data(), {}});
        advance();
    }

    std::string read_include(const char* where, const std::string& name) {
        const std::filesystem::path relative(name);
        // Any ".." part is refused, even in `a/../b.inc`, which would stay inside. A path with a
        // root is refused too, because joining it to a folder would drop the folder.
        bool escapes = relative.empty() || relative.is_absolute();
        for (const auto& part : relative) {
            escapes = escapes || part == "..";
        }
        if (escapes) {
            fail_at(where, "include " + quoted_text(name) +
                               ": only a relative path inside the include path is allowed");
        }
        for (const std::string& folder : options_.include_path) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / relative;
            std::error_code error;
            // A folder without the file, or where the name is no regular file, is passed over, so
            // the first folder that has it wins.
            if (!std::filesystem::is_regular_file(candidate, error)) continue;
            // What is read is the file a link leads to: it too must be inside the folders.
            const std::filesystem::path real = std::filesystem::canonical(candidate, error);
            // This ends the search instead of trying the next folder: the first match is what the
            // name means, and a later folder is not used in its place.
            if (error || !inside_include_path(real)) {
                fail_at(where, "include " + quoted_text(name) +
                                   ": a link that leads outside the include path is not followed");
            }
            try {
                // The resolved path is opened, not the one that was asked for. Errors from reading
                // know no position, so they are thrown again below with the place of the include
                // statement.
                return read_file(real.string(), kMaxInputBytes - input_bytes_);
            } catch (const ParseError& error) {
                fail_at(where, error.what());
            } catch (const FileError& error) {
                fail_at(where, error.what());
            }
        }
        fail_at(where, options_.include_path.empty()
                           ? "include " + quoted_text(name) + ": no include path was given"
                           : "include " + quoted_text(name) + ": not found in the include path");
    }

    bool inside_include_path(const std::filesystem::path& real) {
        // Resolved once and kept, in the order of the include path. A folder that cannot be
        // resolved gives an empty path, which the test below skips: having no parts, it would
        // otherwise count as a prefix of any file.
        if (real_folders_.empty()) {
            for (const std::string& folder : options_.include_path) {
                std::error_code error;
                real_folders_.push_back(std::filesystem::canonical(folder, error));
            }
        }
        for (const std::filesystem::path& folder : real_folders_) {
            // Paths are compared part by part, not as text: the folder /lib/inc holds
            // /lib/inc/a.inc but not /lib/include/a.inc, although the characters of one begin the
            // other. The folder is a prefix when the comparison runs through all its parts.
            if (!folder.empty() &&
                std::mismatch(folder.begin(), folder.end(), real.begin(), real.end()).first ==
                    folder.end()) {
                return true;
            }
        }
        return false;
    }

    void include_qelib1(const char* where) {
        // Including it again does nothing. Without this test the second include would find its own
        // names and report them as defined twice.
        if (qelib1_included_) return;
        qelib1_included_ = true;
        for (const GateMapping& row : gate_mappings()) {
            if (qelib1_mapping(row.qasm_name) == &row) {
                // Registers and gates share one table of names, so a register called `h` declared
                // before the include is a clash as well.
                if (symbols_.contains(row.qasm_name)) {
                    fail_at(where, "qelib1.inc defines " + quoted_text(row.qasm_name) +
                                       ", which is already defined");
                }
                add_mapped_gate(row);
            }
        }
    }

    void add_mapped_gate(const GateMapping& row) {
        // The index is taken before the push, so it is that of the entry added next. The gate
        // keeps the row's address, which emit reads for the controls, the dagger flag and the
        // package's own name.
        symbols_.emplace(row.qasm_name,
                         Symbol{SymbolKind::Gate, static_cast<std::uint32_t>(gates_.size())});
        const std::uint32_t num_qubits = std::uint32_t{row.num_ctrl} + row.num_target;
        gates_.push_back(Gate{row.qasm_name, GateKind::Mapped, row.num_params, num_qubits, &row, 0,
                              0, call_cost(row.num_params, num_qubits)});
    }

    // Names of up to 8 bytes, nearly all of them, are found in a small cache of one word
    // per name before the map is asked. A name, once defined, never changes its meaning.
    const Symbol* find_symbol(std::string_view name) {
        if (name.size() > kWordBytes) {
            const auto found = symbols_.find(name);
            return found == symbols_.end() ? nullptr : &found->second;
        }
        std::uint64_t word = 0;
        std::memcpy(&word, name.data(), name.size());
        // The length is mixed into the top three bits, where 8 wraps to 0. On a little-endian
        // machine the last byte of a shorter name's key is just that shifted length, and none of
        // those values is a name character, so an 8-byte name cannot share its key.
        const std::uint64_t key = word ^ (std::uint64_t{name.size()} << 61);
        // The top 6 bits of the product choose one of 64 slots. Two names falling in one slot
        // replace each other, which costs a map lookup and gives no wrong answer, as the whole key
        // is compared.
        CachedSymbol& slot = symbol_cache_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kCacheBits)];
        if (slot.symbol != nullptr && slot.key == key) {
            return slot.symbol;
        }
        const auto found = symbols_.find(name);
        // A miss is not stored: the name may be declared by a later statement, and a remembered
        // miss would hide it.
        if (found == symbols_.end()) return nullptr;
        slot = CachedSymbol{key, &found->second};
        return slot.symbol;
    }

    void declare(std::string_view name, const char* where, Symbol symbol) {
        // emplace leaves an existing entry alone, so pointers held by the cache keep their
        // meaning. The key is a view into the source text or the gate table, not a copy.
        if (!symbols_.emplace(name, symbol).second) {
            fail_at(where, quoted_text(name) + " is already defined");
        }
    }

    void register_declaration(bool quantum) {
        advance();
        const char* where = current().begin;
        const std::string_view name = identifier("a register name");
        expect(Tok::LBracket, "'['");
        const std::uint64_t size =
            integer("a register size", std::numeric_limits<std::uint32_t>::max());
        expect(Tok::RBracket, "']'");
        expect(Tok::Semi, "';'");
        auto& registers = quantum ? qregs_ : cregs_;
        std::uint64_t& total = quantum ? num_qubits_ : num_clbits_;
        // Both numbers are below 2^32, so the 64-bit sum cannot wrap. Keeping the total within 32
        // bits is what lets a qubit number be a uint32 everywhere else.
        if (total + size > std::numeric_limits<std::uint32_t>::max()) {
            fail_at(where, std::string("the ") + (quantum ? "qubits" : "classical bits") +
                               " of all registers number more than 4294967295");
        }
        declare(name, where,
                Symbol{quantum ? SymbolKind::QReg : SymbolKind::CReg,
                       static_cast<std::uint32_t>(registers.size())});
        // A register of size 0 is allowed. It shares its first number with the next register, any
        // index into it is past the end, and a gate applied to the whole of it is applied zero
        // times.
        registers.push_back(
            Register{static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(size)});
        total += size;
    }

    // `name (params) qubits`, shared by gate and opaque; leaves the scope's names filled.
    std::string_view gate_signature(const char*& where) {
        advance();
        where = current().begin;
        const std::string_view name = identifier("a gate name");
        // Checked here as well as in declare, so that a name already taken is reported before the
        // body is read and not after it.
        if (symbols_.contains(name)) {
            fail_at(where, quoted_text(name) + " is already defined");
        }
        // A map that a wide gate grew is dropped: clearing it costs all its buckets, at every
        // later definition.
        if (scope_.bucket_count() > 64) {
            scope_ = decltype(scope_)();
        } else {
            scope_.clear();
        }
        // Numbering starts again for each definition, as the numbers are positions in the
        // parameters and qubits that a call hands over.
        scope_params_ = 0;
        scope_qubits_ = 0;
        if (kind() == Tok::LParen) {
            advance();
            if (kind() != Tok::RParen) {
                for (;;) {
                    scope_name(true, "a parameter name");
                    if (kind() != Tok::Comma) break;
                    advance();
                }
            }
            expect(Tok::RParen, "')'");
        }
        for (;;) {
            scope_name(false, "a qubit name");
            if (kind() != Tok::Comma) break;
            advance();
        }
        return name;
    }

    void scope_name(bool parameter, const char* what) {
        const char* where = current().begin;
        const std::string_view name = identifier(what);
        // Parameters and qubits are counted apart but share one map, so a name cannot serve as
        // both. In `gate g(a,b) x,y` a and x are number 0, b and y number 1.
        std::uint32_t& count = parameter ? scope_params_ : scope_qubits_;
        if (!scope_.emplace(name, ScopeName{parameter, count}).second) {
            fail_at(where, quoted_text(name) + " is named twice");
        }
        ++count;
    }

    // The number of the definition's parameter (or qubit) `name`, or null.
    const std::uint32_t* scope_number(std::string_view name, bool parameter) const {
        const auto found = scope_.find(name);
        return found == scope_.end() || found->second.parameter != parameter
                   ? nullptr
                   : &found->second.number;
    }

    void opaque_declaration() {
        const char* where = nullptr;
        const std::string_view name = gate_signature(where);
        expect(Tok::Semi, "';'");
        // Qiskit writes its delay so: it only waits, and changes no state.
        const bool delay = name == "delay" && scope_params_ == 1 && scope_qubits_ == 1;
        // A skipped delay still costs a call, so repeating it counts against the limits like any
        // other gate.
        add_gate(name, where,
                 Gate{name, delay ? GateKind::Skipped : GateKind::Opaque, scope_params_,
                      scope_qubits_, nullptr, 0, 0, call_cost(scope_params_, scope_qubits_)});
    }

    void add_gate(std::string_view name, const char* where, const Gate& gate) {
        declare(name, where, Symbol{SymbolKind::Gate, static_cast<std::uint32_t>(gates_.size())});
        gates_.push_back(gate);
    }

    void gate_definition() {
        const char* where = nullptr;
        const std::string_view name = gate_signature(where);
        expect(Tok::LBrace, "'{'");
        Gate gate{name, GateKind::Defined, scope_params_, scope_qubits_};
        gate.body_begin = static_cast<std::uint32_t>(body_calls_.size());
        // The definition's own call is counted beside the calls in its body. For `gate g a { h a;
        // x a; }` the count is 1 + 1 + 1 = 3 applications and 3 operands, so `g q[0];` spends 3
        // and emits 2 instructions.
        Cost cost = call_cost(gate.num_params, gate.num_qubits);
        while (kind() != Tok::RBrace) {
            if (kind() == Tok::End) {
                fail("the definition of " + quoted_text(name) + " has no closing '}'");
            }
            if (is_keyword("barrier")) {
                advance();
                // The names are checked as qubits of the gate, then dropped: a barrier in a body
                // takes no part in the expansion and adds no cost.
                body_qubit_list(nullptr);
                expect(Tok::Semi, "';'");
                continue;
            }
            cost = cost + body_call();
        }
        advance();
        gate.body_end = static_cast<std::uint32_t>(body_calls_.size());
        gate.cost = cost;
        // The name enters the table only now. A body that calls its own gate therefore finds it
        // undefined, which rules out recursion and guarantees that expanding a definition ends.
        add_gate(name, where, gate);
    }

    const Gate& called_gate(std::uint32_t& index) {
        const char* where = current().begin;
        const std::string_view name = identifier("a gate name");
        const Symbol* found = find_symbol(name);
        if (found == nullptr) {
            fail_at(where, quoted_text(name) + " is not defined" +
                               (qelib1_mapping(name) != nullptr && !qelib1_included_
                                    ? " (it is in qelib1.inc, which is not included)"
                                    : ""));
        }
        if (found->kind != SymbolKind::Gate) {
            fail_at(where, quoted_text(name) + " is a register, not a gate");
        }
        index = found->index;
        // The reference is good until gates_ grows, which does not happen while a call is being
        // read.
        return gates_[index];
    }

    // One call in a definition's body; returns its cost, its expressions' operations counted.
    Cost body_call() {
        const char* where = current().begin;
        std::uint32_t index = 0;
        const Gate& gate = called_gate(index);
        // The starts are noted before the lists are read. The parameters and qubits of one call
        // then lie side by side from there, and their number comes from the called gate, which is
        // why both counts have to match before the call is stored.
        BodyCall call{index, static_cast<std::uint32_t>(body_exprs_.size()),
                      static_cast<std::uint32_t>(body_qubits_.size())};
        const std::size_t ops_begin = body_ops_.size();
        const std::uint32_t params = parameter_list([this] {
            const std::uint32_t begin = static_cast<std::uint32_t>(body_ops_.size());
            expression(body_ops_, true);
            body_exprs_.push_back(ExprRange{begin, static_cast<std::uint32_t>(body_ops_.size())});
        });
        const std::string_view name = gate.name;
        const std::uint32_t want_params = gate.num_params;
        const std::uint32_t want_qubits = gate.num_qubits;
        const Cost callee_cost = gate.cost;
        if (params != want_params) {
            fail_at(where, quoted_text(name) + " takes " + std::to_string(want_params) +
                               " parameters, not " + std::to_string(params));
        }
        const std::uint32_t qubits = body_qubit_list(&body_qubits_);
        expect(Tok::Semi, "';'");
        if (qubits != want_qubits) {
            fail_at(where, quoted_text(name) + " takes " + std::to_string(want_qubits) +
                               " qubits, not " + std::to_string(qubits));
        }
        spans_.clear();
        for (std::uint32_t i = call.qubits_begin; i < body_qubits_.size(); ++i) {
            spans_.push_back(Span{body_qubits_[i], 1});
        }
        // A definition's qubits are checked once, here. Distinct names stand for distinct qubits
        // as long as the outer call has no repeats, which gate_call and fast_gate_call ensure, so
        // the expansion need not check again at each level.
        if (overlapping(spans_)) {
            fail_at(where, quoted_text(name) + " is applied to a qubit twice");
        }
        body_calls_.push_back(call);
        // The called gate's cost already holds its own expansion, so nested definitions are summed
        // without being walked. What is added is the length of the programs this call has just
        // appended, which run again each time the body is expanded.
        return callee_cost + Cost{0, 0, body_ops_.size() - ops_begin};
    }

    // The qubit names of a call in a body, as numbers; appended to `out` unless null.
    std::uint32_t body_qubit_list(std::vector<std::uint32_t>* out) {
        std::uint32_t count = 0;
        for (;;) {
            const char* where = current().begin;
            const std::string_view name = identifier("a qubit name");
            const std::uint32_t* number = scope_number(name, false);
            if (number == nullptr) {
                fail_at(where, quoted_text(name) + " is not a qubit of this gate");
            }
            if (kind() == Tok::LBracket) {
                fail("a gate's body names its qubits without an index");
            }
            if (out != nullptr) out->push_back(*number);
            ++count;
            if (kind() != Tok::Comma) return count;
            advance();
        }
    }

    // `( a, b, ... )` or nothing: calls `each` at each expression; returns the count.
    template <typename Each>
    std::uint32_t parameter_list(Each&& each) {
        // A missing list and an empty `()` both count as 0 parameters.
        if (kind() != Tok::LParen) return 0;
        advance();
        std::uint32_t count = 0;
        if (kind() != Tok::RParen) {
            for (;;) {
                each();
                ++count;
                if (kind() != Tok::Comma) break;
                advance();
            }
        }
        expect(Tok::RParen, "')'");
        return count;
    }

    // ---- Expressions -----------------------------------------------------------------------

    // Appends the expression's program to `out`, in postfix order, the grammar the engine's
    // (core/expr/builder.h), fed this reader's tokens.
    void expression(std::vector<ExprOp>& out, bool in_body) {
        using Step = expr::Builder::Step;
        expr::Builder& builder = builder_;
        builder.start(out);
        for (;;) {
            // Copied, because advancing overwrites the current token while the messages below
            // still need this one.
            const Token token = current();
            ExprOp operand;
            Op function = Op::Const;
            expr::Piece piece = expr::Piece::Other;
            switch (token.kind) {
                case Tok::Int:
                case Tok::Real:
                    piece = expr::Piece::Operand;
                    operand = {Op::Const, 0, number(token)};
                    break;
                case Tok::Id:
                    piece = word_piece(token.text(), in_body, builder, operand, function);
                    break;
                case Tok::Plus:
                    piece = expr::Piece::Plus;
                    break;
                case Tok::Minus:
                    piece = expr::Piece::Minus;
                    break;
                case Tok::Star:
                    piece = expr::Piece::Star;
                    break;
                case Tok::Slash:
                    piece = expr::Piece::Slash;
                    break;
                case Tok::Caret:
                    piece = expr::Piece::Power;
                    break;
                case Tok::LParen:
                    piece = expr::Piece::Open;
                    break;
                case Tok::RParen:
                    piece = expr::Piece::Close;
                    break;
                default:
                    break;
            }
            // The builder decides what the token means here. Ended leaves the token unread, so the
            // ',' or ')' that closes the parameter list is still there for parameter_list. A ')'
            // is fed like any other piece, since only the builder knows whether a bracket of the
            // expression is open. The three failing cases do not return.
            switch (builder.feed(piece, operand, function)) {
                case Step::Taken:
                    advance();
                    continue;
                case Step::Ended:
                    return;
                case Step::WantOperand:
                    fail("expected an expression, found " + describe(token));
                case Step::WantOperator:
                    fail("expected ')' or an operator, found " + describe(token));
                case Step::WantOpen:
                    fail("expected '(' after " +
                         std::string(expr::function_name(builder.awaited_function())));
            }
        }
    }

    // A word in an expression: a function, pi, or a parameter of the definition being read.
    // Only where an operand is due: after one, a word ends the expression, unread.
    expr::Piece word_piece(std::string_view word, bool in_body, const expr::Builder& builder,
                           ExprOp& operand, Op& function) const {
        if (!builder.operand_due()) return expr::Piece::Operand;
        function = expr::function_of(word);
        // Op::Const doubles as the answer for a word that is no function. Functions and constants
        // are tried before the parameters, so a parameter named like one of them is not reached
        // from an expression.
        if (function != Op::Const) return expr::Piece::Function;
        double value = 0.0;
        if (expr::constant_of(word, value)) {
            operand = {Op::Const, 0, value};
            return expr::Piece::Operand;
        }
        // Outside a definition there are no parameters, so each remaining word is refused. This is
        // why the top level can evaluate its programs with a null parameter array.
        const std::uint32_t* param = in_body ? scope_number(word, true) : nullptr;
        if (param == nullptr) {
            fail(quoted_text(word) + " is not a parameter here");
        }
        operand = {Op::Input, *param, 0.0};
        return expr::Piece::Operand;
    }

    static double number(const Token& token) { return expr::read_number(token.text()); }

    // Runs a program with `params` for its parameters; `where` is blamed for a fault.
    double evaluate(const ExprOp* begin, const ExprOp* end, const double* params,
                    const char* where) {
        double value = 0.0;
        // `params` is indexed by the number stored in each Input operation, so it has to hold the
        // parameters of the definition the program belongs to. values_ is lent as working space
        // and kept from one evaluation to the next.
        const expr::Fault fault = expr::evaluate({begin, end}, params, values_, value);
        if (fault != expr::Fault::None) fail_at(where, expr::fault_message(fault));
        return value;
    }

    // ---- Gate calls ------------------------------------------------------------------------

    // An argument `reg` or `reg[i]` of the kind wanted.
    Argument argument(SymbolKind wanted, const char* what) {
        const char* where = current().begin;
        const std::string_view name = identifier(what);
        const Symbol* found = find_symbol(name);
        if (found == nullptr) {
            fail_at(where, quoted_text(name) + " is not defined");
        }
        if (found->kind != wanted) {
            fail_at(where, quoted_text(name) + " is not a " +
                               (wanted == SymbolKind::QReg ? "quantum" : "classical") +
                               " register");
        }
        const Register& reg = (wanted == SymbolKind::QReg ? qregs_ : cregs_)[found->index];
        if (kind() != Tok::LBracket) {
            return Argument{reg.first, reg.size, true};
        }
        advance();
        const char* index_at = current().begin;
        // The index is read with the widest bound so that a large one, such as 5000000000, reaches
        // the test below and gets the message naming the register and its size.
        const std::uint64_t index = integer("an index", std::numeric_limits<std::uint64_t>::max());
        if (index >= reg.size) {
            fail_at(index_at, "index " + std::to_string(index) + " is past the end of " +
                                  quoted_text(name) + ", of size " + std::to_string(reg.size));
        }
        expect(Tok::RBracket, "']'");
        // The index is below the register's size here, so the sum stays within the register and
        // within 32 bits.
        return Argument{reg.first + static_cast<std::uint32_t>(index), 1, false};
    }

    // Arguments separated by commas into args_; returns the broadcast size: that of the whole
    // registers, which must agree, or 1.
    std::uint64_t argument_list(SymbolKind wanted, const char* what) {
        args_.clear();
        std::uint64_t broadcast = 1;
        bool any_whole = false;
        for (;;) {
            const char* where = current().begin;
            const Argument arg = argument(wanted, what);
            if (arg.whole) {
                // The flag is needed because `broadcast` starts at 1: without it a first register
                // of size 3 would seem to disagree. Single elements set no size, so `cx q, r[0]`
                // with q of size 3 gives 3, while whole registers of 3 and 2 are refused.
                if (any_whole && arg.size != broadcast) {
                    fail_at(where, "registers of different sizes (" + std::to_string(broadcast) +
                                       " and " + std::to_string(arg.size) + ") in one statement");
                }
                broadcast = arg.size;
                any_whole = true;
            }
            args_.push_back(arg);
            if (kind() != Tok::Comma) break;
            advance();
        }
        return any_whole ? broadcast : 1;
    }

    void gate_call() {
        const char* where = current().begin;
        std::uint32_t index = 0;
        called_gate(index);
        call_params_.clear();
        const std::uint32_t params = parameter_list([this] {
            const char* at = current().begin;
            // A lone number, by far the commonest parameter, skips the program.
            const Token token = current();
            if ((token.kind == Tok::Real || token.kind == Tok::Int)) {
                // Looks one token past the number. In `rz(0.5)` the ')' follows and the value is
                // taken at once; in `rz(0.5*pi)` the '*' shows that an expression has begun, and
                // reading goes back to 0.5.
                advance();
                if (kind() == Tok::Comma || kind() == Tok::RParen) {
                    call_params_.push_back(number(token));
                    return;
                }
                rewind_to(token);
            }
            ops_.clear();
            expression(ops_, false);
            // Evaluated once for the statement, not once per qubit of a broadcast. A fault is
            // blamed on the start of this parameter.
            call_params_.push_back(evaluate(ops_.data(), ops_.data() + ops_.size(), nullptr, at));
        });
        const Gate& gate = gates_[index];
        if (params != gate.num_params) {
            fail_at(where, quoted_text(gate.name) + " takes " + std::to_string(gate.num_params) +
                               " parameters, not " + std::to_string(params));
        }
        const std::uint64_t broadcast = argument_list(SymbolKind::QReg, "a qubit argument");
        expect(Tok::Semi, "';'");
        if (args_.size() != gate.num_qubits) {
            fail_at(where, quoted_text(gate.name) + " takes " + std::to_string(gate.num_qubits) +
                               " qubits, not " + std::to_string(args_.size()));
        }
        // Registers are disjoint, so a qubit is used twice in some application just when the
        // arguments' qubits overlap.
        spans_.clear();
        for (const Argument& arg : args_) spans_.push_back(Span{arg.first, arg.size});
        // `cx q, q[1]` is refused as a whole, although only its second application would repeat a
        // qubit. A broadcast of 0 applies nothing, so there is nothing to repeat; otherwise the
        // whole registers share one size above 0 and no span is empty.
        if (broadcast != 0 && overlapping(spans_)) {
            fail_at(where, quoted_text(gate.name) + " is applied to a qubit twice");
        }
        // The cost of the whole broadcast is checked and charged before the first application, so
        // a statement over a limit is refused without emitting part of its gates.
        if (const Limit* passed = passed_limit(gate.cost, broadcast)) {
            fail_at(where, passed->before + std::to_string(passed->most) + passed->after);
        }
        spend(gate.cost, broadcast);
        qubits_.resize(args_.size());
        for (std::uint64_t i = 0; i < broadcast; ++i) {
            // For `cx q, r[0]` with q at qubits 0 to 2 and r at 3, the rounds give (0, 3), (1, 3)
            // and (2, 3): whole registers move with i while single elements stay.
            for (std::size_t a = 0; a < args_.size(); ++a) {
                qubits_[a] = args_[a].whole ? args_[a].first + static_cast<std::uint32_t>(i)
                                            : args_[a].first;
            }
            apply(index, call_params_.data(), qubits_.data(), where);
        }
    }

    // The first limit that `times` calls costing `each` would take the program past, or null.
    // Each count is at most 2^31 and `times` under 2^32: no product overflows.
    const Limit* passed_limit(const Cost& each, std::uint64_t times) const {
        for (const Limit& limit : kLimits) {
            // With 10 applications left and a gate costing 3, a register of 3 passes with 9 and
            // one of 4 does not with 12. The subtraction cannot wrap, because spend is called only
            // after this has returned null.
            if (each.*limit.count * times > limit.most - spent_.*limit.count) return &limit;
        }
        return nullptr;
    }

    void spend(const Cost& each, std::uint64_t times) {
        for (const Limit& limit : kLimits) spent_.*limit.count += each.*limit.count * times;
    }

    // The commonest statement, `name(number, ...) reg[index], ...;` with single spaces at
    // most, read straight from the bytes. Anything else, or anything wrong, is left to
    // gate_call, which reads it again and reports what is wrong: this emits nothing unless the
    // whole statement is right.
    bool fast_gate_call() {
        // The pointer leads to the map's entry and not to the cache slot, so looking up the
        // register names below cannot change what it refers to.
        const Symbol* symbol = find_symbol(current().text());
        if (symbol == nullptr || symbol->kind != SymbolKind::Gate) return false;
        const Gate& gate = gates_[symbol->index];
        Source& source = sources_.back();
        // The lexer has stopped just after the gate's name, and reading goes on from there with a
        // private pointer. source.at moves only on success, so returning false leaves the lexer as
        // it was.
        const char* p = source.at;
        const char* const end = source.text.data() + source.text.size();
        auto skip_blank = [&] {
            // One space is skipped and no more. A second space, a newline or a comment makes a
            // later test fail and sends the statement to the full reader.
            if (p < end && *p == ' ') ++p;
        };
        // Filled as far as num_params, and read no further because that count has to equal the
        // gate's. A gate with more than four parameters goes to the full reader.
        std::array<double, 4> params;
        std::uint32_t num_params = 0;
        skip_blank();
        if (p < end && *p == '(') {
            ++p;
            for (;;) {
                // Products and quotients of numbers and pi, as Qiskit writes them, evaluated
                // left to right as the full reader does.
                if (num_params == params.size() || !fast_operand(p, end, params[num_params])) {
                    return false;
                }
                while (p < end && (*p == '*' || *p == '/')) {
                    const char op = *p++;
                    double right = 0.0;
                    // A zero divisor is left to the full reader, so that the expression engine
                    // decides the outcome and the error gets its position.
                    if (!fast_operand(p, end, right) || (op == '/' && right == 0.0)) {
                        return false;
                    }
                    params[num_params] =
                        op == '*' ? params[num_params] * right : params[num_params] / right;
                }
                ++num_params;
                if (p < end && *p == ',') {
                    ++p;
                    continue;
                }
                if (p < end && *p == ')') {
                    ++p;
                    break;
                }
                return false;
            }
        }
        // The second test keeps the writes to qubit_scratch_ within its 8 entries, as num_qubits
        // is held to the gate's count below.
        if (num_params != gate.num_params || gate.num_qubits > qubit_scratch_.size()) return false;
        std::uint32_t num_qubits = 0;
        for (;;) {
            skip_blank();
            const char* name = p;
            if (p == end || !is_lower(*p)) return false;
            while (p < end && is_id_char(*p)) ++p;
            const Symbol* reg = find_symbol({name, static_cast<std::size_t>(p - name)});
            if (reg == nullptr || reg->kind != SymbolKind::QReg || p == end || *p != '[') {
                return false;
            }
            ++p;
            std::uint64_t index = 0;
            const char* digits = p;
            // Ten digits hold any 32-bit index and cannot overflow 64 bits. With an eleventh digit
            // the loop stops early, the next byte is not ']', and the statement falls to the full
            // reader.
            while (p < end && is_digit(*p) && p - digits < 10) {
                index = index * 10 + static_cast<std::uint64_t>(*p - '0');
                ++p;
            }
            const Register& bounds = qregs_[reg->index];
            // An empty index, a leading zero as in `q[01]`, an index past the end and one qubit
            // too many all end here, before anything is stored.
            if (p == digits || (*digits == '0' && p - digits > 1) || p == end || *p != ']' ||
                index >= bounds.size || num_qubits == gate.num_qubits) {
                return false;
            }
            ++p;
            const std::uint32_t qubit = bounds.first + static_cast<std::uint32_t>(index);
            // At most eight qubits are compared, so a plain loop does without sorting.
            for (std::uint32_t i = 0; i < num_qubits; ++i) {
                if (qubit_scratch_[i] == qubit) return false;
            }
            qubit_scratch_[num_qubits++] = qubit;
            skip_blank();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == ';') {
                ++p;
                break;
            }
            return false;
        }
        // A passed limit is not reported here: gate_call meets the same condition and words the
        // error.
        if (num_qubits != gate.num_qubits || passed_limit(gate.cost, 1) != nullptr) {
            return false;
        }
        spend(gate.cost, 1);
        // Taken while the gate's name is still the current token, so that a fault in the expansion
        // is blamed on the statement's start.
        const char* where = current().begin;
        source.at = p;
        apply(symbol->index, params.data(), qubit_scratch_.data(), where);
        // Only after the gate is applied: this reads the next statement's first token, so an error
        // there comes after any error of this statement.
        advance();
        return true;
    }

    // `[-](number | pi)` with a blank around it at most; false for anything else.
    static bool fast_operand(const char*& p, const char* end, double& value) {
        if (p < end && *p == ' ') ++p;
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        // The byte after `pi` is checked so that a longer word such as `pi2` is not cut short. It
        // then fails the number test below, and the full reader names it. On false `p` may already
        // have moved, so a caller has to give up and not try something else from there.
        if (end - p >= 2 && p[0] == 'p' && p[1] == 'i' && (end - p == 2 || !is_id_char(p[2]))) {
            value = std::numbers::pi;
            p += 2;
        } else {
            if (p == end || !(is_digit(*p) || *p == '.')) return false;
            // Leading zeros are left to the full reader, which refuses them in an integer.
            if (*p == '0' && end - p > 1 && is_digit(p[1])) return false;
            const std::size_t size =
                expr::read_literal({p, static_cast<std::size_t>(end - p)}, value);
            if (size == 0) return false;
            p += size;
        }
        if (negative) value = -value;
        if (p < end && *p == ' ') ++p;
        return true;
    }

    // Lexing again from a token already read (the fast path looked one token ahead).
    void rewind_to(const Token& token) {
        Source& source = sources_.back();
        // Goes back to the token's first byte. The token has to belong to the top source.
        source.at = token.begin;
        advance();
    }

    void apply(std::uint32_t index, const double* params, const std::uint32_t* qubits,
               const char* where) {
        const Gate& gate = gates_[index];
        // Mapped, opaque and skipped gates end here, since they have no body to expand.
        if (gate.kind != GateKind::Defined) {
            emit(gate, params, qubits);
            return;
        }
        expand(index, params, qubits, where);
    }

    void emit(const Gate& gate, const double* params, const std::uint32_t* qubits) {
        // A skipped gate has been checked and charged by now, and leaves no trace in the circuit.
        if (gate.kind == GateKind::Skipped) return;
        CircuitInstruction& made = circuit_.gates.emplace_back();
        std::uint32_t num_ctrl = 0;
        bool takes_values = gate.num_params > 0;
        if (gate.kind == GateKind::Mapped) {
            made.name = gate.mapping->name;
            made.dagger = gate.mapping->dagger;
            num_ctrl = gate.mapping->num_ctrl;
            takes_values = takes_values && !gate.mapping->drops_params;
        } else {
            made.name = gate.name;
        }
        // A gate's qubits hold its controls first, so one split point divides the list. For a
        // mapped gate with one control, qubits (4, 7) become control 4 and target 7. An opaque
        // gate has no known controls, and all its qubits are targets.
        made.ctrl.assign_bytes(qubits, num_ctrl);
        made.target.assign_bytes(qubits + num_ctrl, gate.num_qubits - num_ctrl);
        if (takes_values) {
            made.rotation = true;
            // A single value is stored as a plain number, and a list is made only for two or more.
            if (gate.num_params == 1) {
                made.param.values = params[0];
            } else {
                made.param.values.assign_list({params, gate.num_params});
            }
        }
    }

    // A defined gate, expanded with a stack of frames of its own: definitions only call
    // earlier ones, so the stack is at most as deep as there are definitions.
    void expand(std::uint32_t index, const double* params, const std::uint32_t* qubits,
                const char* where) {
        // Frames keep their parameters and qubits in two shared vectors, each from its own offset.
        // Take `gate a(t) x { rx(t/2) x; }` and `gate b(s) x,y { a(s) y; }`: calling b(1.0) on
        // qubits 0 and 1 starts with [1.0] and [0, 1]. The call of a appends 1.0 and qubit 1 with
        // offsets 1 and 2, and rx gets 0.5 on qubit 1. When a ends, both vectors shrink back.
        std::vector<Frame>& frames = frames_;
        frames.clear();
        frame_params_.clear();
        frame_qubits_.clear();
        const Gate& top = gates_[index];
        frame_params_.insert(frame_params_.end(), params, params + top.num_params);
        frame_qubits_.insert(frame_qubits_.end(), qubits, qubits + top.num_qubits);
        frames.push_back({index, top.body_begin, 0, 0});
        std::vector<double> values;
        std::vector<std::uint32_t> mapped;
        while (!frames.empty()) {
            // Copied, as pushing the called gate's frame below may move the vector. The stored
            // frame is then advanced on its own, so it already points at the following call when
            // control comes back to it.
            Frame frame = frames.back();
            const Gate& gate = gates_[frame.gate];
            // The body is done, or was empty. Cutting both vectors back to this frame's offsets
            // drops just its own values, because deeper frames have already removed theirs.
            if (frame.next == gate.body_end) {
                frames.pop_back();
                frame_params_.resize(frame.params_at);
                frame_qubits_.resize(frame.qubits_at);
                continue;
            }
            ++frames.back().next;
            const BodyCall& call = body_calls_[frame.next];
            const Gate& callee = gates_[call.gate];
            values.resize(callee.num_params);
            for (std::uint32_t p = 0; p < callee.num_params; ++p) {
                const ExprRange& range = body_exprs_[call.exprs_begin + p];
                // The results go to a separate buffer because each program still reads the
                // caller's parameters from frame_params_. Appending them one by one could move
                // that vector between two evaluations and would mix the two frames.
                values[p] = evaluate(body_ops_.data() + range.begin, body_ops_.data() + range.end,
                                     frame_params_.data() + frame.params_at, where);
            }
            mapped.resize(callee.num_qubits);
            for (std::uint32_t q = 0; q < callee.num_qubits; ++q) {
                // Two steps: the call's q-th qubit is a number in the caller's list, and that list
                // holds the real qubit. With the caller on qubits [5, 8], a body qubit 1 becomes
                // 8.
                mapped[q] = frame_qubits_[frame.qubits_at + body_qubits_[call.qubits_begin + q]];
            }
            if (callee.kind != GateKind::Defined) {
                emit(callee, values.data(), mapped.data());
                continue;
            }
            // The offsets are the sizes before appending, and so the start of the new frame's
            // share. The new frame runs to its end before the caller goes on, which keeps the
            // gates in the order the bodies list them.
            const std::size_t params_at = frame_params_.size();
            const std::size_t qubits_at = frame_qubits_.size();
            frame_params_.insert(frame_params_.end(), values.begin(), values.end());
            frame_qubits_.insert(frame_qubits_.end(), mapped.begin(), mapped.end());
            frames.push_back({call.gate, callee.body_begin, params_at, qubits_at});
        }
    }

    // ---- measure, reset, if ----------------------------------------------------------------

    void non_unitary(std::string_view word) {
        // Checked before the rest is read, so that without the option the error is about the
        // statement and not about its details.
        refuse_unless_skipped(current().begin, word);
        if (word != "if") {
            measure_or_reset(word);
            return;
        }
        advance();
        expect(Tok::LParen, "'('");
        // Checked for being a declared classical register, then dropped, as the condition is not
        // evaluated.
        argument(SymbolKind::CReg, "a classical register");
        expect(Tok::EqEq, "'=='");
        // Any size: the statement is dropped, and its value never read.
        expect(Tok::Int, "an integer");
        expect(Tok::RParen, "')'");
        if (is_keyword("measure") || is_keyword("reset")) {
            measure_or_reset(current().text());
        } else if (kind() != Tok::Id || is_keyword("if") || is_keyword("barrier") ||
                   is_keyword("gate") || is_keyword("opaque") || is_keyword("qreg") ||
                   is_keyword("creg")) {
            fail("expected a gate, measure or reset after if, found " + describe(current()));
        } else {
            // Read, checked and charged to the limits as any call, then dropped.
            const std::size_t count = circuit_.gates.size();
            gate_call();
            // What the call emitted lies at the end of the list, from `count` on, so cutting it
            // there leaves the earlier instructions alone. The cost stays charged.
            circuit_.gates.erase(circuit_.gates.begin() + static_cast<std::ptrdiff_t>(count),
                                 circuit_.gates.end());
        }
    }

    void measure_or_reset(std::string_view word) {
        advance();
        const Argument qubit = argument(SymbolKind::QReg, "a qubit argument");
        if (word == "measure") {
            expect(Tok::Arrow, "'->'");
            const char* bit_at = current().begin;
            const Argument bit = argument(SymbolKind::CReg, "a classical bit argument");
            // Both have to be whole registers of one size, or both single elements. `measure q ->
            // c[0];` is refused even when q has size 1, since one side is a register and the other
            // a bit.
            if (qubit.whole != bit.whole || qubit.size != bit.size) {
                fail_at(bit_at, "measure needs a qubit and a bit, or registers of one size");
            }
        }
        expect(Tok::Semi, "';'");
    }

    void refuse_unless_skipped(const char* where, std::string_view word) const {
        if (!options_.skip_non_unitary) {
            fail_at(where, quoted_text(word) +
                               " has no place in a circuit here (skip_non_unitary=True drops it)");
        }
    }

    // ---- State -----------------------------------------------------------------------------

    const ParseOptions& options_;
    // Instructions in program order, moved out to the caller at the end of parse.
    CircuitData circuit_;
    // The last entry is the one being read, and the first is the program, which stays until the
    // parse ends.
    std::deque<Source> sources_;
    std::deque<std::string> included_;
    // The include folders with every link resolved (empty for one that does not exist), once
    // a file is included.
    std::vector<std::filesystem::path> real_folders_;
    // Bytes of the program and of the files included so far, a file counted again at each include.
    std::size_t input_bytes_ = 0;
    bool qelib1_included_ = false;
    // Node-based: the cache holds pointers to its values.
    std::unordered_map<std::string_view, Symbol> symbols_;
    static constexpr std::size_t kWordBytes = 8;
    static constexpr int kCacheBits = 6;
    // An empty slot has a null symbol. The key alone would not tell, since it starts as an
    // ordinary value.
    struct CachedSymbol {
        std::uint64_t key = 0;
        const Symbol* symbol = nullptr;
    };
    std::array<CachedSymbol, std::size_t{1} << kCacheBits> symbol_cache_{};
    // Indexed by Symbol::index and BodyCall::gate. Entries are added and not removed or moved
    // about, so an index keeps its meaning.
    std::vector<Gate> gates_;
    std::vector<Register> qregs_;
    std::vector<Register> cregs_;
    // Totals over the registers declared so far, and so the first number of the next register of
    // that kind.
    std::uint64_t num_qubits_ = 0;
    std::uint64_t num_clbits_ = 0;
    // What the program has cost so far, each count within its limit.
    Cost spent_;
    // Definitions' bodies.
    std::vector<BodyCall> body_calls_;
    // Filled call after call, each holding a range of body_ops_. BodyCall::exprs_begin points
    // here.
    std::vector<ExprRange> body_exprs_;
    std::vector<ExprOp> body_ops_;
    std::vector<std::uint32_t> body_qubits_;
    // The definition being read.
    struct ScopeName {
        // Tells the two numberings apart: number 0 may be the first parameter or the first qubit.
        bool parameter;
        std::uint32_t number;
    };
    // Refilled for each gate or opaque signature, and needed until that statement has been read.
    std::unordered_map<std::string_view, ScopeName> scope_;
    std::uint32_t scope_params_ = 0;
    std::uint32_t scope_qubits_ = 0;
    // Scratch for finding a qubit used twice.
    std::vector<Span> spans_;
    // Scratch, kept between statements so that a statement allocates nothing.
    std::vector<Argument> args_;
    std::vector<double> call_params_;
    std::vector<std::uint32_t> qubits_;
    // Holds the qubits of one call in fast_gate_call, with only the entries written for that call
    // being read.
    std::array<std::uint32_t, 8> qubit_scratch_;
    std::vector<ExprOp> ops_;
    std::vector<double> values_;
    expr::Builder builder_;
    // A definition partly expanded. `params_at` and `qubits_at` are where its share of
    // frame_params_ and frame_qubits_ begins.
    struct Frame {
        std::uint32_t gate;
        std::uint32_t next;  // the next of its body's calls
        std::size_t params_at;
        std::size_t qubits_at;
    };
    std::vector<Frame> frames_;
    std::vector<double> frame_params_;
    std::vector<std::uint32_t> frame_qubits_;
};

void refuse_embedded_nuls(const ParseOptions& options) {
    for (const std::string& folder : options.include_path) {
        refuse_embedded_nul(folder, "an include_path folder");
    }
}

}  // namespace

CircuitData parse_text(std::string_view text, const ParseOptions& options) {
    refuse_embedded_nuls(options);
    // The parser keeps a reference to the options and views of the text. It lives only for this
    // expression, so both outlast it.
    return Parser(options).parse(text);
}

CircuitData parse_file(const std::string& path, const ParseOptions& options) {
    refuse_embedded_nul(path, "the path");
    refuse_embedded_nuls(options);
    // The text is held in a local until the parse has returned. An error in the program itself
    // names no file, since the parser is given the text and not the path.
    const std::string text = read_file(path, kMaxInputBytes);
    return Parser(options).parse(text);
}

}  // namespace circuitcore::qasm2
