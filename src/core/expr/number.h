#pragma once

// Number literals as the grammar writes them: digits with an optional fraction and exponent
// (`1`, `1.5`, `.5`, `2.`, `1e-3`, `1.E3`).

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace circuitcore::expr {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct NumberScan {
    std::size_t size = 0;  // 0: no number starts here
    bool real = false;     // a fraction or an exponent: not an integer
};

// The literal at the start of `text`. An exponent without digits is not part of it (`2e` is
// `2` then `e`). Inline: a lexer scans every number with it.
inline NumberScan scan_number(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    if (p == end || !(is_digit(*p) || (*p == '.' && p + 1 < end && is_digit(p[1])))) {
        return {};
    }
    NumberScan scan;
    while (p < end && is_digit(*p)) ++p;
    if (p < end && *p == '.') {
        scan.real = true;
        ++p;
        while (p < end && is_digit(*p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* exponent = p + 1;
        if (exponent < end && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (exponent < end && is_digit(*exponent)) {
            scan.real = true;
            p = exponent;
            while (p < end && is_digit(*p)) ++p;
        }
    }
    scan.size = static_cast<std::size_t>(p - begin);
    return scan;
}

// Whether a literal is an integer with a zero before other digits (`01`), which the grammar
// refuses (`0.1` and `00.5` are no integers).
inline bool has_leading_zero(std::string_view literal) {
    if (literal.size() < 2 || literal[0] != '0') return false;
    for (const char c : literal) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// A literal's value past a double's range: infinite, or zero below it.
double out_of_range(std::string_view literal);

// The value of a literal that scan_number took whole, correctly rounded: past a double's
// range it is infinite, below it zero.
inline double read_number(std::string_view literal) {
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(literal.data(), literal.data() + literal.size(), value);
    return error == std::errc::result_out_of_range ? out_of_range(literal) : value;
}

// The literal at the start of `text` read in one pass, for a reader that takes its bytes
// straight: its length (as scan_number's), 0 when none starts there, and its value.
inline std::size_t read_literal(std::string_view text, double& value) {
    if (text.empty() || !(is_digit(text[0]) || text[0] == '.')) return 0;
    const char* begin = text.data();
    const auto [end, error] = std::from_chars(begin, begin + text.size(), value);
    if (error == std::errc::invalid_argument) return 0;
    const auto size = static_cast<std::size_t>(end - begin);
    if (error == std::errc::result_out_of_range) value = out_of_range(text.substr(0, size));
    return size;
}

}  // namespace circuitcore::expr
