#pragma once

// Building Python results cheaply. Used with the interpreter lock held; each module has its
// own cache.

#include <Python.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace circuitcore {

// A cache of immutable Python objects that recur in results (a gate name, a pair of qubits):
// making them is most of a result's cost, and sharing one is invisible. Direct-mapped: a miss
// replaces the entry. The objects stay referenced for the module's life.
template <typename Key, std::size_t Size>
class RecentObjects {
    static_assert(std::has_single_bit(Size));

public:
    // A new reference to the object kept for `key`, else to a new one that `make()` returns
    // (a new reference, or null with a Python error set), which is kept in its entry's place.
    // `hash`: any mix of the key.
    template <typename Make>
    PyObject* find_or_make(const Key& key, std::uint64_t hash, Make&& make) {
        Entry& entry = entries_[index_of(hash)];
        if (entry.object != nullptr && entry.key == key) {
            return Py_NewRef(entry.object);
        }
        PyObject* made = make();
        if (made != nullptr) {
            PyObject* replaced = entry.object;
            entry.key = key;
            entry.object = Py_NewRef(made);
            Py_XDECREF(replaced);
        }
        return made;
    }

private:
    struct Entry {
        Key key{};
        PyObject* object = nullptr;  // null: the entry is free
    };

    static std::size_t index_of(std::uint64_t hash) {
        // The multiplication spreads every bit of the mix over the high bits, which are kept.
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >>
                                        (64 - std::countr_zero(Size)));
    }

    std::array<Entry, Size> entries_{};
};

struct ShortText {
    std::array<std::uint64_t, 2> words;  // the UTF-8 bytes, zero-padded
    std::size_t size;
    bool operator==(const ShortText&) const = default;
};

inline RecentObjects<ShortText, 256> recent_strs;

// A new reference to a str of the UTF-8 `text` (a short one shared while it recurs), or null
// with the decoding error set.
inline PyObject* text_to_str(std::string_view text) {
    const auto decode = [text] {
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    };
    if (text.empty()) {
        return PyUnicode_New(0, 0);  // the interpreter's one empty str
    }
    if (text.size() > sizeof(ShortText::words)) {
        return decode();
    }
    ShortText key{{}, text.size()};
    std::memcpy(key.words.data(), text.data(), text.size());
    const std::uint64_t hash = (key.words[0] ^ (key.words[1] * 0xFF51AFD7ED558CCDULL)) + key.size;
    return recent_strs.find_or_make(key, hash, decode);
}

// A new reference to a str of `text`, which must be valid UTF-8 (checked by whoever made it),
// or null with the error set. Made straight into a str of the right width: the decoder's
// general path would build a text past ASCII twice. Its hash is left to be taken when asked.
inline PyObject* str_of_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // The characters, and the widest: a sequence's lead byte says its length, and its code
    // point is read only past ASCII.
    std::size_t count = 0;
    Py_UCS4 widest = 0;
    for (std::size_t at = 0; at < size; ++count) {
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        Py_UCS4 code;
        if (lead < 0xE0) {
            code = ((lead & 0x1Fu) << 6) | (bytes[at + 1] & 0x3Fu);
            at += 2;
        } else if (lead < 0xF0) {
            code =
                ((lead & 0x0Fu) << 12) | ((bytes[at + 1] & 0x3Fu) << 6) | (bytes[at + 2] & 0x3Fu);
            at += 3;
        } else {
            code = ((lead & 0x07u) << 18) | ((bytes[at + 1] & 0x3Fu) << 12) |
                   ((bytes[at + 2] & 0x3Fu) << 6) | (bytes[at + 3] & 0x3Fu);
            at += 4;
        }
        widest = std::max(widest, code);
    }
    PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(count), std::max<Py_UCS4>(widest, 0x7F));
    if (made == nullptr) return nullptr;
    const auto fill = [&]<typename Unit>(Unit* out) {
        for (std::size_t at = 0; at < size; ++out) {
            const unsigned char lead = bytes[at];
            if (lead < 0x80) {
                *out = lead;
                ++at;
            } else if (lead < 0xE0) {
                *out = static_cast<Unit>(((lead & 0x1Fu) << 6) | (bytes[at + 1] & 0x3Fu));
                at += 2;
            } else if (lead < 0xF0) {
                *out = static_cast<Unit>(((lead & 0x0Fu) << 12) | ((bytes[at + 1] & 0x3Fu) << 6) |
                                         (bytes[at + 2] & 0x3Fu));
                at += 3;
            } else {
                *out = static_cast<Unit>(((lead & 0x07u) << 18) | ((bytes[at + 1] & 0x3Fu) << 12) |
                                         ((bytes[at + 2] & 0x3Fu) << 6) | (bytes[at + 3] & 0x3Fu));
                at += 4;
            }
        }
    };
    if (widest < 0x80) {
        std::memcpy(PyUnicode_DATA(made), bytes, size);
    } else if (widest < 0x100) {
        fill(PyUnicode_1BYTE_DATA(made));
    } else if (widest < 0x10000) {
        fill(PyUnicode_2BYTE_DATA(made));
    } else {
        fill(PyUnicode_4BYTE_DATA(made));
    }
    return made;
}

// A large result (a list of views or gate tuples) allocates a tracked object per element, and
// each batch would start a collection that frees nothing and promotes them all to be scanned
// again: collections are held off while it is built.
class GcPause {
public:
    GcPause() : was_enabled_(PyGC_Disable() != 0) {}
    ~GcPause() {
        if (was_enabled_) {
            PyGC_Enable();
        }
    }
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;

private:
    bool was_enabled_;
};

}  // namespace circuitcore
