/*
 * Measures how many bytes at the start of a text form a name, tests whether a whole string is such
 * a name, and tests whether a word is reserved, each under the rules of one OpenQASM version. The
 * shape test runs the measuring scan and accepts the string when nothing is left over. Reserved
 * words are looked up separately, so a caller that declares names needs both answers: "gate" has
 * the shape of a name and is still a keyword.
 */
#include "core/openqasm/keywords.h"

#include <algorithm>
#include <array>

#include "core/expr/name_text.h"
#include "core/openqasm/characters.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

namespace {

// The count is spelled out: a word added without raising it does not compile, and one removed
// without lowering it leaves an empty entry that an empty word would match. CX is reserved in this
// list alone.
constexpr std::array<std::string_view, 19> kQasm2Words{
    "OPENQASM", "include", "qreg", "creg", "gate", "opaque", "barrier", "measure", "reset", "if",
    "pi",       "sin",     "cos",  "tan",  "exp",  "ln",     "sqrt",    "U",       "CX"};

constexpr std::array<std::string_view, 66> kQasm3Words{
    "OPENQASM", "include", "defcalgrammar", "def",    "cal",      "defcal",     "gate",
    "extern",   "box",     "let",           "break",  "continue", "if",         "else",
    "end",      "return",  "for",           "while",  "in",       "switch",     "case",
    "default",  "pragma",  "input",         "output", "const",    "readonly",   "mutable",
    "qreg",     "qubit",   "creg",          "bool",   "bit",      "int",        "uint",
    "float",    "angle",   "complex",       "array",  "void",     "duration",   "stretch",
    "gphase",   "inv",     "pow",           "ctrl",   "negctrl",  "durationof", "delay",
    "reset",    "measure", "barrier",       "true",   "false",    "im",         "U",
    "pi",       "tau",     "euler",         "sin",    "cos",      "tan",        "exp",
    "ln",       "sqrt",    "sizeof"};

constexpr bool is_ascii_letter(char c) { return is_lower(c) || is_upper(c); }

// Bytes of a letter past ASCII that a name may hold at `p`, or 0.
std::size_t wide_letter(const char* p, const char* end) {
    std::uint32_t code = 0;
    const std::size_t length = utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                             static_cast<std::size_t>(end - p), code);
    return length != 0 && expr::is_name_letter(code) ? length : 0;
}

}  // namespace

std::size_t name_length(const char* p, const char* end, Version version) {
    const char* at = p;
    if (version == Version::Two) {
        if (at == end || !is_ascii_letter(*at)) return 0;
        ++at;
        while (at < end && (is_ascii_letter(*at) || is_digit(*at) || *at == '_')) ++at;
        return static_cast<std::size_t>(at - p);
    }
    bool first = true;
    // A digit is refused only as the first character, so "2q" gives 0 and "_q2" gives 3. A byte
    // that forms no accepted letter ends the name instead of failing, and the caller decides what
    // to make of it.
    while (at < end) {
        const char c = *at;
        if (is_id_char(c) && (!first || !is_digit(c))) {
            ++at;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t length = wide_letter(at, end);
            if (length == 0) break;
            at += length;
        } else {
            break;
        }
        first = false;
    }
    return static_cast<std::size_t>(at - p);
}

bool is_identifier(std::string_view name, Version version) {
    if (name.empty()) return false;
    if (version == Version::Two && !(name[0] >= 'a' && name[0] <= 'z')) return false;
    // The scan has to reach the last byte: "q-1" stops after 1 of 3 bytes and is refused.
    return name_length(name.data(), name.data() + name.size(), version) == name.size();
}

bool is_keyword(std::string_view word, Version version) {
    // No keyword holds a digit or '_': most names are told apart at once.
    if (std::ranges::any_of(word, [](char c) { return is_digit(c) || c == '_'; })) return false;
    if (version == Version::Two) return std::ranges::find(kQasm2Words, word) != kQasm2Words.end();
    return std::ranges::find(kQasm3Words, word) != kQasm3Words.end() || word == "π" ||
           word == "τ" || word == "ℇ";
}

}  // namespace circuitcore::qasm2
