#pragma once

// Gate names are short: most fit in one 8-byte word, so two names of up to 8 bytes compare
// as two words, without a call and without a branch on their bytes.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace circuitcore {

static_assert(std::endian::native == std::endian::little, "names are packed little-endian");

constexpr std::size_t kWordBytes = 8;

// Keeps the first `size` bytes of a word.
constexpr std::uint64_t low_bytes(std::size_t size) {
    return size >= kWordBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
}

// The name's first 8 bytes, with the bytes past its length set to zero when `keep` is
// `low_bytes(name.size())`, or to whatever a longer mask keeps.
inline std::uint64_t leading_word(const std::string& name, std::uint64_t keep) {
    std::uint64_t word = 0;
#if defined(__GLIBCXX__)
    // libstdc++ keeps at least 16 bytes readable at data(): the inline buffer holds 15 bytes
    // and a terminator, and a longer name lives in a heap buffer larger than that.
    std::memcpy(&word, name.data(), kWordBytes);
#else
    std::memcpy(&word, name.data(), name.size() < kWordBytes ? name.size() : kWordBytes);
#endif
    return word & keep;
}

// The name's first 8 bytes; the bytes past its length are zero.
inline std::uint64_t leading_word(const std::string& name) {
    return leading_word(name, low_bytes(name.size()));
}

}  // namespace circuitcore
