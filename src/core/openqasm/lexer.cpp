/*
 * Turns program text into tokens for either OpenQASM version, one token at a time, from a stack of
 * sources whose top is the one being read. Pushing a source lexes its first token, and each
 * advance skips blanks and comments, classifies what follows by its first byte and stores the
 * token in that source. Popping a source therefore brings back the outer one with its token
 * unchanged. Tokens are views into the source text, so that text has to outlive them, and
 * positions are worked out from those pointers only when an error is thrown.
 */
#include "core/openqasm/lexer.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/expr/number.h"
#include "core/openqasm/parse.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

// The source goes on the stack before its first token is read, so an error in that token is
// reported against the new file and not the one that includes it.
void Lexer::push(std::string file, std::string_view text) {
    sources_.push_back(Source{std::move(file), text, text.data(), {}});
    advance();
}

// `where` has to point into the text of the top source, or at its end. Lines are counted from the
// start of the text here, on failure, so that lexing keeps no line counter.
void Lexer::fail_at(const char* where, const std::string& message) const {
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
    // For "é x" with the x blamed, the bytes are C3 A9 20: the first and third add one each, A9
    // adds nothing, and the column is 3.
    for (const char* p = line_start; p < where; ++p) {
        column += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    }
    std::string prefix = source.file.empty() ? std::string() : escaped_text(source.file) + ": ";
    throw ParseError(prefix + "line " + std::to_string(line) + ", column " +
                         std::to_string(column) + ": " + message,
                     source.file, line, column);
}

std::string Lexer::describe(const Token& token) {
    switch (token.kind) {
        case Tok::End:
            return "the end of the input";
        case Tok::Str:
            return "a string";
        default:
            return quoted_text(token.text());
    }
}

const char* Lexer::skip_blanks(const char* p, const char* end) const {
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p + 1 < end && p[0] == '/' && p[1] == '/') {
            p += 2;
            while (p < end && *p != '\n') {
                p = checked_text_byte(p, end);
            }
            continue;
        }
        if (version_ == Version::Three && p + 1 < end && p[0] == '/' && p[1] == '*') {
            const char* start = p;
            p += 2;
            while (!(p + 1 < end && p[0] == '*' && p[1] == '/')) {
                if (p >= end) fail_at(start, "unterminated comment");
                p = checked_text_byte(p, end);
            }
            p += 2;
            continue;
        }
        return p;
    }
}

void Lexer::advance() {
    Source& source = sources_.back();
    const char* end = source.text.data() + source.text.size();
    const char* p = skip_blanks(source.at, end);
    Token& token = source.token;
    token.begin = p;
    // The position stays at the end, so a further advance gives End again.
    if (p == end) {
        token.kind = Tok::End;
        token.size = 0;
        source.at = p;
        return;
    }
    const char c = *p;
    const char* start = p;
    if (version_ == Version::Two && (is_lower(c) || is_upper(c))) {
        ++p;
        while (p < end && is_id_char(*p)) ++p;
        token.kind = Tok::Id;
    } else if (const std::size_t name =
                   version_ == Version::Three && !is_digit(c) ? name_length(p, end, version_) : 0;
               name != 0) {
        p += name;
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
        // A duration (`100ns`) is no number: only statements that are dropped take one.
        if (version_ == Version::Three && p < end && name_length(p, end, version_) != 0) {
            // The number and the letters touching it become one token, so `100ns` cannot pass for
            // the integer 100. In OpenQASM 2 the same text is an Int followed by an Id.
            p += name_length(p, end, version_);
            token.kind = Tok::Other;
        }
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
            case '/':
                token.kind = Tok::Slash;
                break;
            case '^':
                token.kind = Tok::Caret;
                break;
            case '*':
                token.kind = Tok::Star;
                // In OpenQASM 2 `**` stays two Star tokens, which leaves its refusal to the
                // grammar.
                if (version_ == Version::Three && p < end && *p == '*') {
                    ++p;
                    token.kind = Tok::StarStar;
                }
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
                // A single `=` joins the bytes OpenQASM 2 has no token for: OpenQASM 3 reads it as
                // Equals in lex_more, and OpenQASM 2 ends in bad_byte. Both are given `start`,
                // because `p` is already one byte further.
                [[fallthrough]];
            default:
                p = version_ == Version::Three ? lex_more(start, end, token) : nullptr;
                if (p == nullptr) bad_byte(start, end);
        }
    }
    token.size = static_cast<std::size_t>(p - start);
    source.at = p;
}

const char* Lexer::lex_more(const char* p, const char* end, Token& token) const {
    const char c = *p++;
    switch (c) {
        case '@':
            token.kind = Tok::At;
            return p;
        case ':':
            token.kind = Tok::Colon;
            return p;
        case '=':
            token.kind = Tok::Equals;
            return p;
        case '$':
            // A bare `$` gives null, and the caller then reports it as an unexpected character.
            if (p == end || !is_digit(*p)) return nullptr;
            while (p < end && is_digit(*p)) ++p;
            token.kind = Tok::Hardware;
            return p;
        // These take the operator bytes that follow as well, so `<<=` and `&&` are one token each.
        // strchr also matches the terminator of its list, hence the test for NUL: without it a NUL
        // byte would be swallowed here instead of being refused by the next advance.
        case '<':
        case '>':
        case '!':
        case '&':
        case '|':
        case '%':
        case '~':
        case '.':
        case '?':
            while (p < end && std::strchr("<>=&|", *p) != nullptr && *p != '\0') ++p;
            token.kind = Tok::Other;
            return p;
        default:
            break;
    }
    // ℇ, the one constant whose letter is not a name's.
    if (end - p >= 2 && static_cast<unsigned char>(c) == 0xE2 &&
        static_cast<unsigned char>(p[0]) == 0x84 && static_cast<unsigned char>(p[1]) == 0x87) {
        // It is made an Id like the named constants, so that code reading words sees it by its
        // text.
        token.kind = Tok::Id;
        return p + 2;
    }
    return nullptr;
}

// The token has to come from the top source, since only that source's position is moved.
void Lexer::rewind_to(const Token& token) {
    sources_.back().at = token.begin;
    advance();
}

// Steps over one character of a comment or string: any valid UTF-8 but NUL.
const char* Lexer::checked_text_byte(const char* p, const char* end) const {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == 0) {
        fail_at(p, "NUL byte in the input");
    }
    if (byte < 0x80) return p + 1;
    const std::size_t length =
        utf8_length(reinterpret_cast<const unsigned char*>(p), static_cast<std::size_t>(end - p));
    if (length == 0) {
        fail_at(p, "invalid UTF-8");
    }
    // The whole character is stepped over, so its continuation bytes are not looked at on their
    // own.
    return p + length;
}

void Lexer::bad_byte(const char* p, const char* end) const {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == 0) {
        fail_at(p, "NUL byte in the input");
    }
    if (byte >= 0x80) {
        const std::size_t length = utf8_length(reinterpret_cast<const unsigned char*>(p),
                                               static_cast<std::size_t>(end - p));
        fail_at(p,
                length == 0 ? "invalid UTF-8" : "unexpected character " + quoted_text({p, length}));
    }
    if (byte < 0x20 || byte == 0x7F) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", byte);
        fail_at(p, std::string("unexpected control character ") + code);
    }
    fail_at(p, "unexpected character " + quoted_text({p, 1}));
}

void Lexer::expect(Tok wanted, const char* what) {
    if (kind() != wanted) {
        fail(std::string("expected ") + what + ", found " + describe(current()));
    }
    advance();
}

std::uint64_t Lexer::integer(const char* what, std::uint64_t most) {
    if (kind() != Tok::Int) {
        fail(std::string("expected ") + what + ", found " + describe(current()));
    }
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(current().begin, current().begin + current().size, value);
    // A literal too large for 64 bits sets `error`, and one that fits but exceeds `most` fails the
    // second test. Both give the same message, which quotes the literal as written because `value`
    // may not hold it.
    if (error != std::errc() || value > most) {
        fail(std::string(what) + " " + std::string(current().text()) + " is more than " +
             std::to_string(most));
    }
    advance();
    return value;
}

}  // namespace circuitcore::qasm2
