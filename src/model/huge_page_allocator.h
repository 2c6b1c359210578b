#pragma once

// Storage for the gate list of a large circuit. Filling a fresh buffer of many megabytes is
// dominated by the first touch of each page (a fault, and the kernel zeroing the page), so a
// block of 2 MiB or more is aligned to 2 MiB and advised for transparent huge pages: one
// fault per 2 MiB instead of one per 4 KiB. Where the kernel refuses, the block stays in
// ordinary pages and works the same. Smaller blocks come from the ordinary allocator.

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace circuitcore {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

template <typename T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() noexcept = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kHugePageBytes) {
            return static_cast<T*>(::operator new(bytes));
        }
        const std::size_t whole = whole_huge_pages(bytes);
        void* block = ::operator new(whole, std::align_val_t{kHugePageBytes});
        madvise(block, whole, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kHugePageBytes) {
            ::operator delete(block, bytes);
        } else {
            ::operator delete(block, whole_huge_pages(bytes), std::align_val_t{kHugePageBytes});
        }
    }

    friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) noexcept {
        return true;
    }

private:
    static std::size_t whole_huge_pages(std::size_t bytes) {
        return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    }
};

}  // namespace circuitcore
