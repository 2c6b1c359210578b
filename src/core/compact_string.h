#pragma once

// A byte string in 16 bytes. Gate names, control states and parameter names are nearly all a
// few bytes long: up to 15 bytes stay inside the string, so such a text costs no allocation
// and a walk over the gates reads it from the gate itself. Longer texts live in a heap buffer
// of their exact size. Any bytes are allowed, NULs included; there is no terminator.
//
// Invariants, relied on by data(), size() and the word compares of inline_word():
// - Inline: bytes 0 to 14 of `raw_` hold the text and are zero past it; byte 15 holds the
//   size, 0 to 15.
// - On the heap: bytes 0 to 7 hold the buffer's address, bytes 8 to 15 the size with
//   kHeapBit set (so byte 15 is 0x80 or more); only a text of 16 bytes or more lives there.
// - Hence at least 16 bytes are readable at data(), whatever the size.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace circuitcore {

// Copies `size` bytes, at most 16, in two fixed-size moves that may overlap: the compiler keeps
// them inline, where a memcpy of a size it does not know is a call that costs more than a text
// of a few bytes (a gate name: 25 instructions of a conversion's 255 per gate).
inline void copy_short_text(char* to, const char* from, std::size_t size) noexcept {
    const auto copy_ends = [=]<std::size_t kPart>() {
        std::memcpy(to, from, kPart);
        std::memcpy(to + size - kPart, from + size - kPart, kPart);
    };
    if (size >= 8) {
        copy_ends.template operator()<8>();
    } else if (size >= 4) {
        copy_ends.template operator()<4>();
    } else if (size >= 2) {
        copy_ends.template operator()<2>();
    } else if (size == 1) {
        to[0] = from[0];
    }
}

class CompactString {
public:
    static constexpr std::size_t kInlineCapacity = 15;
    // Bytes readable at data(), past the text where it is shorter.
    static constexpr std::size_t kReadableBytes = 16;

    CompactString() noexcept = default;
    explicit CompactString(std::string_view text) {
        if (text.size() <= kInlineCapacity) {
            copy_short_text(raw_.bytes, text.data(), text.size());
            raw_.bytes[15] = static_cast<char>(text.size());
            return;
        }
        if (text.size() >= kHeapBit) {
            throw std::length_error("text too long");
        }
        char* buffer = new char[text.size()];
        std::memcpy(buffer, text.data(), text.size());
        const std::uint64_t size_bits = std::uint64_t{text.size()} | kHeapBit;
        std::memcpy(raw_.bytes, &buffer, sizeof buffer);
        std::memcpy(raw_.bytes + 8, &size_bits, sizeof size_bits);
    }
    // An inline text is its 16 bytes: copied whole, with no call.
    CompactString(const CompactString& other) {
        if (other.on_heap()) {
            *this = CompactString(other.view());
        } else {
            raw_ = other.raw_;
        }
    }
    CompactString(CompactString&& other) noexcept : raw_(other.raw_) { other.raw_ = Raw{}; }

    // The new text is made in full before the old one is released: when memory runs out the
    // string keeps what it held, and `text` may point into this string.
    CompactString& operator=(std::string_view text) { return *this = CompactString(text); }
    CompactString& operator=(CompactString other) noexcept {
        std::swap(raw_, other.raw_);
        return *this;
    }
    ~CompactString() {
        if (on_heap()) {
            delete[] heap_data();
        }
    }

    const char* data() const noexcept { return on_heap() ? heap_data() : raw_.bytes; }
    std::size_t size() const noexcept {
        return on_heap() ? static_cast<std::size_t>(heap_size_bits() & ~kHeapBit) : tag();
    }
    bool empty() const noexcept { return size() == 0; }
    // The size of an inline text, or a value above kInlineCapacity for one on the heap: one
    // byte read, for a caller that only looks for short texts.
    std::size_t inline_size() const noexcept { return tag(); }

    // The first 8 bytes as stored: an inline text's leading bytes, zero past its end;
    // meaningless for one on the heap. One load, for a caller that rules the heap out by
    // inline_size(): two texts of one inline size up to 8 are equal exactly when their words
    // are.
    std::uint64_t inline_word() const noexcept {
        std::uint64_t word;
        std::memcpy(&word, raw_.bytes, sizeof word);
        return word;
    }
    // The inline word of `text` stored, for a text of up to 8 bytes.
    static constexpr std::uint64_t word_of(std::string_view text) noexcept {
        static_assert(std::endian::native == std::endian::little);
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < text.size() && i < sizeof word; ++i) {
            word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        }
        return word;
    }

    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }

    friend bool operator==(const CompactString& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    // Two inline texts are equal exactly when their 16 bytes are (the size is one of them, and
    // both are zero past their text); an inline text never equals one on the heap.
    bool same_text(const CompactString& other) const noexcept {
        if (!on_heap()) {
            return std::memcmp(raw_.bytes, other.raw_.bytes, sizeof raw_.bytes) == 0;
        }
        return other.on_heap() && view() == other.view();
    }

private:
    static constexpr std::uint64_t kHeapBit = std::uint64_t{1} << 63;
    static constexpr unsigned char kHeapTag = 0x80;

    struct alignas(8) Raw {
        char bytes[16] = {};
    };

    unsigned char tag() const noexcept { return static_cast<unsigned char>(raw_.bytes[15]); }
    bool on_heap() const noexcept { return tag() >= kHeapTag; }
    char* heap_data() const noexcept {
        char* buffer;
        std::memcpy(&buffer, raw_.bytes, sizeof buffer);
        return buffer;
    }
    std::uint64_t heap_size_bits() const noexcept {
        std::uint64_t bits;
        std::memcpy(&bits, raw_.bytes + 8, sizeof bits);
        return bits;
    }

    Raw raw_;
};

static_assert(sizeof(CompactString) == 16);

}  // namespace circuitcore
