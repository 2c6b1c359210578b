#pragma once

// The ASCII classes the lexers and the fast path test a byte for.

#include <array>
#include <cstdint>

namespace circuitcore::qasm2 {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// One table lookup per byte in the lexer's loops.
inline constexpr std::uint8_t kSpace = 1;
inline constexpr std::uint8_t kIdChar = 2;
inline constexpr std::array<std::uint8_t, 256> kCharClass = [] {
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

inline bool is_space(char c) { return kCharClass[static_cast<unsigned char>(c)] == kSpace; }
inline bool is_id_char(char c) { return kCharClass[static_cast<unsigned char>(c)] == kIdChar; }

}  // namespace circuitcore::qasm2
