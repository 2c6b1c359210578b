#pragma once

// A dynamic array that keeps up to `InlineCapacity` elements inside itself: the qubit lists
// of one- and two-qubit gates need no heap allocation. For trivially copyable elements only.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace circuitcore {

template <typename T, std::uint32_t InlineCapacity>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(InlineCapacity > 0);

public:
    SmallVector() noexcept {}
    SmallVector(const SmallVector& other) { assign_bytes(other.data(), other.size()); }
    SmallVector(SmallVector&& other) noexcept { swap(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            assign_bytes(other.data(), other.size());
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        SmallVector taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~SmallVector() { release(); }

    T* data() noexcept { return on_heap() ? storage_.heap : storage_.inline_elements; }
    const T* data() const noexcept { return on_heap() ? storage_.heap : storage_.inline_elements; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }

    const T& operator[](std::size_t index) const noexcept { return data()[index]; }

    void clear() noexcept { size_ = 0; }

    void reserve(std::size_t wanted) {
        if (wanted > capacity_) {
            grow_to(wanted);
        }
    }

    // Replaces the contents with `count` elements copied from `bytes`, which need not be
    // aligned and lie outside this list, and may be null when `count` is 0 (an empty span's
    // data()), which memcpy may not be given.
    void assign_bytes(const void* bytes, std::size_t count) {
        if (count > capacity_) {
            grow_to(count);
        }
        if (count != 0) std::memcpy(data(), bytes, count * sizeof(T));  // `bytes` may be null
        size_ = static_cast<std::uint32_t>(count);
    }

    void push_back(const T& value) {
        const T copy = value;  // `value` may live in the storage that growing replaces
        if (size_ == capacity_) {
            grow_to(std::max<std::size_t>(2 * std::size_t{capacity_}, 4));
        }
        data()[size_++] = copy;
    }

private:
    bool on_heap() const noexcept { return capacity_ > InlineCapacity; }

    // Allocates first, so a failure leaves the contents as they were.
    void grow_to(std::size_t wanted) {
        if (wanted > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("qubit list too long");
        }
        T* grown = new T[wanted];
        std::memcpy(grown, data(), size_ * sizeof(T));
        release();
        storage_.heap = grown;
        capacity_ = static_cast<std::uint32_t>(wanted);
    }

    void release() noexcept {
        if (on_heap()) {
            delete[] storage_.heap;
            capacity_ = InlineCapacity;
        }
    }

    // A moved-from list is empty, as a new one is.
    void swap(SmallVector& other) noexcept {
        std::swap(storage_, other.storage_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    union Storage {
        T* heap;
        T inline_elements[InlineCapacity];
    };
    Storage storage_{};  // initialised, so that a swap never reads an indeterminate value
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = InlineCapacity;
};

}  // namespace circuitcore
