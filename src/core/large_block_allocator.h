#pragma once

// Storage for gate lists. glibc maps each block of 32 MiB or more afresh and unmaps it when it
// is freed, so every build of a large list pays a page fault per 4 KiB it writes (about
// 130 ns per instruction here, more than converting it); smaller blocks come from the heap,
// whose pages stay mapped. This allocator keeps the last large block freed and hands it to
// the next large request, so rebuilding a large circuit writes to mapped pages too.
//
// The bound on what is kept: at most one block (the spare), of 32 MiB to 256 MiB (about
// 175,000 to 1,400,000 instructions), and only until the next request of 32 MiB or more,
// which takes it when it needs at least half of it and frees it otherwise. A larger list is
// freed at once, so a 1 GB circuit pins nothing. The sanitizer build keeps no spare.

#include <cstddef>
#include <limits>
#include <new>

namespace circuitcore {

namespace large_blocks {

// glibc's largest mmap threshold: blocks below it stay in the heap after they are freed.
constexpr std::size_t kMinimumBytes = std::size_t{32} << 20;
constexpr std::size_t kMaximumSpareBytes = std::size_t{256} << 20;

void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;

}  // namespace large_blocks

template <typename T>
struct LargeBlockAllocator {
    using value_type = T;

    LargeBlockAllocator() noexcept = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(large_blocks::allocate(count * sizeof(T)));
    }

    void deallocate(T* block, std::size_t count) noexcept {
        large_blocks::deallocate(block, count * sizeof(T));
    }

    friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) noexcept {
        return true;
    }
};

}  // namespace circuitcore
