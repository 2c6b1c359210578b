#pragma once

// Gate names are short: most fit in one 8-byte word, so two names of up to 8 bytes compare
// as two words, without a call and without a branch on their bytes.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/compact_string.h"

namespace circuitcore {

static_assert(std::endian::native == std::endian::little, "names are packed little-endian");

constexpr std::size_t kWordBytes = 8;

// Keeps the first `size` bytes of a word.
constexpr std::uint64_t low_bytes(std::size_t size) {
    return size >= kWordBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
}

// The name's first 8 bytes, with the bytes past its length set to zero when `keep` is
// `low_bytes(name.size())`, or to whatever a longer mask keeps. A stored name always has the
// 8 bytes readable, however short it is.
inline std::uint64_t leading_word(const CompactString& name, std::uint64_t keep) {
    static_assert(CompactString::kReadableBytes >= kWordBytes);
    std::uint64_t word = 0;
    std::memcpy(&word, name.data(), kWordBytes);
    return word & keep;
}

// The same for a text held elsewhere, read within its bounds.
inline std::uint64_t leading_word(std::string_view text, std::uint64_t keep) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data(), std::min(text.size(), kWordBytes));
    return word & keep;
}

}  // namespace circuitcore
