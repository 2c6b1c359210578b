/*
 * Turns arbitrary bytes into message text that stays valid UTF-8 on one line. escaped_text walks
 * the input once, copying or escaping each ASCII byte or whole UTF-8 sequence; quoted_text wraps
 * that result in quotes. quoted_excerpt shortens the raw text first, so its limit counts input
 * bytes, not escaped output.
 */
#include "core/user_text.h"

namespace circuitcore {

namespace {

// Characters that would change how the rest of a message shows: C1 controls, the line and
// paragraph separators, the marks and overrides of text direction, the byte-order mark.
bool is_shown_escaped(std::uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0xFEFF;
}

// Expects a sequence already validated, 2 to 4 bytes long. For length 3 the lead mask is 0xFF >> 4
// = 0x0F, so E2 80 AE gives 0x202E.
std::uint32_t code_point(const unsigned char* p, std::size_t length) {
    std::uint32_t code = p[0] & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (p[i] & 0x3F);
    return code;
}

void append_byte_escape(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

}  // namespace

std::string escaped_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Plain char may be signed, which would let bytes from 0x80 up pass the ASCII test below.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = bytes[at];
        if (byte < 0x80) {
            switch (byte) {
                // Doubled so that a backslash in the text cannot be mistaken for the start of an
                // escape.
                case '\\':
                    out += "\\\\";
                    break;
                case '\'':
                    out += "\\'";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    if (byte < 0x20 || byte == 0x7F) {
                        append_byte_escape(out, byte);
                    } else {
                        out += static_cast<char>(byte);
                    }
            }
            ++at;
            continue;
        }
        const std::size_t length = utf8_length(bytes + at, text.size() - at);
        if (length == 0) {
            // Skips one byte only, so a valid character right after a bad byte is still
            // recognised.
            append_byte_escape(out, byte);
            ++at;
            continue;
        }
        if (is_shown_escaped(code_point(bytes + at, length))) {
            for (std::size_t i = 0; i < length; ++i) append_byte_escape(out, bytes[at + i]);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string quoted_text(std::string_view text) { return "'" + escaped_text(text) + "'"; }

std::string quoted_excerpt(std::string_view text, std::size_t most) {
    if (text.size() <= most) return quoted_text(text);
    // text[cut] is the first byte dropped; while it is a continuation byte, the cut moves back.
    // With most = 40, a 3-byte character starting at 39 is left out whole.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return quoted_text(text.substr(0, cut)) + "...";
}

}  // namespace circuitcore
