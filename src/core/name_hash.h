#pragma once

// The hash by which a plan numbers its inputs' names, keyed so that texts from a file cannot be
// chosen to share a bucket.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace circuitcore {

namespace name_hash_detail {

inline std::uint64_t mixed(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

// Every byte and `key` go through the mix, even for a text shorter than a word.
inline std::uint64_t hash_of_text(std::string_view text, std::uint64_t key) {
    std::uint64_t h = key ^ (text.size() * 0x94D049BB133111EBull);
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        h = mixed(h ^ word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, text.data() + at, text.size() - at);
    return mixed(mixed(h ^ tail) ^ key);
}

}  // namespace name_hash_detail

// A vector's elements, `θ[0]` `θ[1]` ..., hash to runs of 8 buckets side by side: a plan of
// 1e5 of them in order then touches one line of the table for several, where spread at random
// their look-ups were half of its making. The index's digits (their count as well, so that
// `θ[01]` and `θ[1]` part) and the text before the bracket place the run.
inline std::uint64_t name_hash(std::string_view text, std::uint64_t key) {
    using name_hash_detail::hash_of_text;
    const std::size_t open = text.size() > 2 && text.back() == ']' ? text.rfind('[') : text.npos;
    const std::size_t digits = open == text.npos ? 0 : text.size() - open - 2;
    if (digits == 0 || digits > 19) return hash_of_text(text, key);
    std::uint64_t index = 0;
    for (const char c : text.substr(open + 1, digits)) {
        if (c < '0' || c > '9') return hash_of_text(text, key);
        index = index * 10 + static_cast<std::uint64_t>(c - '0');
    }
    const std::uint64_t run = name_hash_detail::mixed((index >> 3) ^ (digits << 59) ^ key);
    return hash_of_text(text.substr(0, open), key ^ run) + (index & 7);
}

}  // namespace circuitcore
