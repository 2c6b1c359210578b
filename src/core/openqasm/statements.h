#pragma once

// What the statements of both versions share: registers and arguments, parameter lists,
// includes, and the limits on the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/openqasm/lexer.h"
#include "core/openqasm/source.h"

namespace circuitcore::qasm2 {

// Qubits (or bits) [first, first + size) of one space.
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
bool overlapping(std::vector<Span>& spans);

// Throws ParseError for a text past kMaxInputBytes.
void refuse_oversized(std::string_view text);

// The text of the file `name` included at `where`, with `used` bytes of the input limit
// already read; what is wrong is blamed on `where`.
std::string read_include(const Lexer& lexer, IncludePath& include_path, const char* where,
                         const std::string& name, std::size_t used);

// `( a, b, ... )` or nothing: calls `each` at each expression; returns the count.
template <typename Each>
std::uint32_t read_parameter_list(Lexer& lexer, Each&& each) {
    if (lexer.kind() != Tok::LParen) return 0;
    lexer.advance();
    std::uint32_t count = 0;
    if (lexer.kind() != Tok::RParen) {
        for (;;) {
            each();
            ++count;
            if (lexer.kind() != Tok::Comma) break;
            lexer.advance();
        }
    }
    lexer.expect(Tok::RParen, "')'");
    return count;
}

// `a, b, ...`: `read()` reads each argument into `args`; returns the statement's broadcast,
// the size of its whole registers, which must agree (1 when there are none).
template <typename Read>
std::uint64_t read_argument_list(Lexer& lexer, std::vector<Argument>& args, Read&& read) {
    args.clear();
    std::uint64_t broadcast = 1;
    bool any_whole = false;
    for (;;) {
        const char* where = lexer.current().begin;
        const Argument arg = read();
        if (arg.whole) {
            if (any_whole && arg.size != broadcast) {
                lexer.fail_at(where, "registers of different sizes (" + std::to_string(broadcast) +
                                         " and " + std::to_string(arg.size) + ") in one statement");
            }
            broadcast = arg.size;
            any_whole = true;
        }
        args.push_back(arg);
        if (lexer.kind() != Tok::Comma) break;
        lexer.advance();
    }
    return broadcast;
}

}  // namespace circuitcore::qasm2
