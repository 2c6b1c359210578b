#pragma once

// A list in one pointer, for a field that is nearly always empty (a gate's matrix): an empty
// list is a null pointer and costs nothing else; a non-empty one is a single heap block, its
// size followed by its elements. The list is replaced whole, never grown in place. For
// trivially copyable elements only.
//
// Invariant: `block_` is null exactly when the list is empty; otherwise it points at a block
// made by the constructor whose `size` is at least 1 and whose elements follow the header.

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace circuitcore {

template <typename T>
class ThinVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ThinVector() noexcept = default;
    explicit ThinVector(std::span<const T> elements) {
        if (elements.empty()) {
            return;
        }
        if (elements.size() >
            (std::numeric_limits<std::size_t>::max() - sizeof(Header)) / sizeof(T)) {
            throw std::length_error("list too long");
        }
        void* memory = ::operator new(sizeof(Header) + elements.size() * sizeof(T));
        block_ = new (memory) Header{elements.size()};
        std::memcpy(static_cast<void*>(elements_of(block_)), elements.data(),
                    elements.size() * sizeof(T));
    }
    ThinVector(const ThinVector& other) : ThinVector(other.span()) {}
    ThinVector(ThinVector&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }

    // The new list is made in full before the old one is released: when memory runs out the
    // list keeps what it held, and `elements` may lie inside this list.
    ThinVector& operator=(std::span<const T> elements) { return *this = ThinVector(elements); }
    ThinVector& operator=(ThinVector other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~ThinVector() { ::operator delete(block_); }

    const T* data() const noexcept { return block_ == nullptr ? nullptr : elements_of(block_); }
    std::size_t size() const noexcept { return block_ == nullptr ? 0 : block_->size; }
    bool empty() const noexcept { return block_ == nullptr; }
    std::span<const T> span() const noexcept { return {data(), size()}; }

    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size(); }
    const T& operator[](std::size_t index) const noexcept { return data()[index]; }

private:
    struct Header {
        std::size_t size;
    };
    static_assert(alignof(T) <= alignof(Header) && sizeof(Header) % alignof(T) == 0);

    static T* elements_of(Header* block) noexcept { return reinterpret_cast<T*>(block + 1); }

    Header* block_ = nullptr;
};

}  // namespace circuitcore
