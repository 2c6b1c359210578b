#pragma once

// Storage for gate lists, with a cache of one spare block. glibc maps each block of 32 MiB or
// more afresh and unmaps it when it is freed, so every build of a large list pays a page fault
// per 4 KiB it writes (about 130 ns per instruction here, more than converting it); smaller
// blocks come from the heap, whose pages stay mapped. The last large block freed is kept and
// handed to the next large request, so rebuilding a large circuit writes to mapped pages too.
//
// The bound on what is kept: at most one block, of 32 MiB to 256 MiB (about 175,000 to
// 1,400,000 instructions), and only until the next request of 32 MiB or more, which takes it
// when it needs at least half of it and frees it otherwise. A larger list is freed at once, so
// a 1 GB circuit pins nothing. The sanitizer build keeps no spare, and nothing is kept before
// a slot is installed.

#include <cstddef>
#include <limits>
#include <new>

namespace circuitcore::spare_block {

// glibc's largest mmap threshold: blocks below it stay in the heap after they are freed.
constexpr std::size_t kMinimumBytes = std::size_t{32} << 20;
constexpr std::size_t kMaximumBytes = std::size_t{256} << 20;

// Where the spare is kept; empty when `address` is null.
struct Slot {
    void* address = nullptr;
    std::size_t bytes = 0;
};

// Once, at start-up: the slot every later call uses. Code that frees what other code made
// (two modules linking this file) installs the same slot in both.
void install(Slot& slot);

void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;

template <typename T>
struct Allocator {
    using value_type = T;

    Allocator() noexcept = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(spare_block::allocate(count * sizeof(T)));
    }

    void deallocate(T* block, std::size_t count) noexcept {
        spare_block::deallocate(block, count * sizeof(T));
    }

    friend bool operator==(const Allocator&, const Allocator&) noexcept { return true; }
};

}  // namespace circuitcore::spare_block
