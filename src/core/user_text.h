#pragma once

// Text that comes from the user (a program, a file's header, a name, a path): its UTF-8, and
// its form in a message, which must be valid UTF-8 and show every byte, whatever the text holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace circuitcore {

// The UTF-8 sequence at `p` (at most `left` bytes): its length and code point, or 0 when it is
// not valid UTF-8 (an overlong form, a surrogate, past U+10FFFF).
inline std::size_t utf8_sequence(const unsigned char* p, std::size_t left, std::uint32_t& code) {
    const unsigned char lead = p[0];
    std::size_t length;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

// Length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not valid UTF-8.
inline std::size_t utf8_length(const unsigned char* p, std::size_t left) {
    std::uint32_t code = 0;
    return utf8_sequence(p, left, code);
}

// `text` as a Python literal shows it, without the quotes: printable characters as they are,
// `\` and `'` escaped, \t \n \r, and every other byte (a control character, one that moves or
// reverses the line, or one that is no UTF-8) as \xNN.
std::string escaped_text(std::string_view text);

// `text` escaped, in single quotes: how every message quotes the user's text.
std::string quoted_text(std::string_view text);

// The same of about the first `most` bytes of `text`, cut at a character, and "..." after the
// quote when it was cut: for a text that may be long.
std::string quoted_excerpt(std::string_view text, std::size_t most = 40);

}  // namespace circuitcore
