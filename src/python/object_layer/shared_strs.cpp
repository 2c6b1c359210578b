/*
 * Turns UTF-8 text into a Python str: text of 1 to 16 bytes goes through a cache keyed by its
 * padded bytes and size, and longer text is decoded anew on each call.
 */
#include "python/object_layer/shared_strs.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "python/object_layer/recent_objects.h"

namespace circuitcore {

namespace {

constexpr std::size_t kLongestCached = 16;

struct ShortText {
    std::array<char, kLongestCached> bytes;  // zero-padded
    // Tells apart texts that pad to the same bytes, such as "x" and "x" followed by a NUL.
    std::size_t size;
    bool operator==(const ShortText&) const = default;
};

RecentObjects<ShortText, 256> cache;

}  // namespace

PyObject* text_to_str(std::string_view text) {
    if (text.empty()) {
        return PyUnicode_New(0, 0);  // the interpreter's one empty str
    }
    if (text.size() > kLongestCached) {
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    }
    ShortText key{{}, text.size()};
    std::memcpy(key.bytes.data(), text.data(), text.size());
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    // These two 8-byte loads cover exactly kLongestCached bytes, so changing that constant means
    // changing them too.
    std::memcpy(&low, key.bytes.data(), 8);
    std::memcpy(&high, key.bytes.data() + 8, 8);
    const std::uint64_t hash = (low ^ (high * 0xFF51AFD7ED558CCDULL)) + text.size();
    return cache.find_or_make(key, hash, [text] {
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    });
}

}  // namespace circuitcore
