#pragma once

// The tokens of both versions, read from a stack of sources: the program and the files it
// includes. Errors carry the file, line and column of the byte they blame.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "core/openqasm/characters.h"
#include "core/openqasm/keywords.h"

namespace circuitcore::qasm2 {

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
    // OpenQASM 3 only.
    StarStar,
    At,
    Colon,
    Equals,
    Hardware,  // `$n`, a physical qubit
    Other,     // an operator only statements that are dropped use, as `<` or `&&`
};

// `word == text` without an out-of-line call: against a literal, the compiler's memcmp of a
// known size is a load or two. Asked once or more per statement.
[[gnu::always_inline]] inline bool same_text(std::string_view text, std::string_view word) {
    return text.size() == word.size() && std::memcmp(text.data(), word.data(), word.size()) == 0;
}

struct Token {
    Tok kind = Tok::End;
    const char* begin = nullptr;
    std::size_t size = 0;
    std::string_view text() const { return {begin, size}; }
};

// One text being read: the program or an included file.
struct Source {
    std::string file;  // empty for the program itself
    std::string_view text;
    const char* at;  // the next byte to lex
    Token token;     // the current token
};

class Lexer {
public:
    explicit Lexer(Version version) : version_(version) {}

    Version version() const { return version_; }

    // Reads `text` (which must outlive the lexer) from here on, until its end is popped.
    void push(std::string file, std::string_view text);
    void pop() { sources_.pop_back(); }
    std::size_t depth() const { return sources_.size(); }
    Source& source() { return sources_.back(); }

    const Token& current() const { return sources_.back().token; }
    Tok kind() const { return current().kind; }
    bool is_word(std::string_view word) const {
        return kind() == Tok::Id && same_text(current().text(), word);
    }

    void advance();
    // Lexes again from a token already read.
    void rewind_to(const Token& token);

    [[noreturn]] void fail_at(const char* where, const std::string& message) const;
    [[noreturn]] void fail(const std::string& message) const { fail_at(current().begin, message); }

    static std::string describe(const Token& token);

    void expect(Tok wanted, const char* what);
    // A non-negative integer of at most `most`.
    std::uint64_t integer(const char* what, std::uint64_t most);

private:
    const char* skip_blanks(const char* p, const char* end) const;
    const char* checked_text_byte(const char* p, const char* end) const;
    [[noreturn]] void bad_byte(const char* p, const char* end) const;
    // OpenQASM 3's tokens past OpenQASM 2's at `p`: their end, or null.
    const char* lex_more(const char* p, const char* end, Token& token) const;

    Version version_;
    std::deque<Source> sources_;
};

}  // namespace circuitcore::qasm2
