#include "conversion/short_strings.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace circuitcore {

namespace {

constexpr std::size_t kLongestCached = 16;

struct Entry {
    char bytes[kLongestCached];  // the text, zero-padded
    std::size_t size = 0;
    PyObject* str = nullptr;  // null: the entry is free
};

// Direct-mapped: a text has one entry, and a miss replaces it. Used with the interpreter
// lock held; the strs stay referenced for the module's life.
std::array<Entry, 256> cache;

std::size_t slot_of(const char (&bytes)[kLongestCached], std::size_t size) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, bytes, 8);
    std::memcpy(&high, bytes + 8, 8);
    const std::uint64_t mixed = (low ^ (high * 0x9E3779B97F4A7C15ULL) ^ size) * 0xFF51AFD7ED558CCDULL;
    return static_cast<std::size_t>(mixed >> 56);
}

}  // namespace

PyObject* short_string(std::string_view text) {
    if (text.empty()) {
        return PyUnicode_New(0, 0);  // the interpreter's one empty str
    }
    if (text.size() > kLongestCached) {
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    }
    char bytes[kLongestCached] = {};
    std::memcpy(bytes, text.data(), text.size());
    Entry& entry = cache[slot_of(bytes, text.size())];
    if (entry.str != nullptr && entry.size == text.size() &&
        std::memcmp(entry.bytes, bytes, kLongestCached) == 0) {
        return Py_NewRef(entry.str);
    }
    PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (str == nullptr) {
        return nullptr;
    }
    PyObject* replaced = entry.str;
    std::memcpy(entry.bytes, bytes, kLongestCached);
    entry.size = text.size();
    entry.str = Py_NewRef(str);
    Py_XDECREF(replaced);
    return str;
}

}  // namespace circuitcore
