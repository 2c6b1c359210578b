#pragma once

// Storage for gate lists, with a cache of one spare block. glibc maps each block of 32 MiB or
// more afresh and unmaps it when freed, so every build of a large list pays a page fault per
// 4 KiB it writes (about 130 ns per instruction here, more than converting it). The last large
// block freed is kept for the next large request, which takes it if it needs at least half of
// it (a small circuit must not pin a huge block) and frees it otherwise. Kept: one block of
// 32 MiB to 256 MiB at most, so a 1 GB circuit pins nothing; nothing in the sanitized build,
// so that ASan sees every use after free, or before a slot is installed.

#include <cstddef>
#include <new>
#include <utility>

namespace circuitcore::spare_block {

// glibc's largest mmap threshold: blocks below it stay in the heap after they are freed.
constexpr std::size_t kMinimumBytes = std::size_t{32} << 20;
constexpr std::size_t kMaximumBytes = std::size_t{256} << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSpare = false;
#else
constexpr bool kKeepSpare = true;
#endif

// Where the spare is kept; empty when `address` is null.
struct Slot {
    void* address = nullptr;
    std::size_t bytes = 0;
};

// No lock: gate lists are made, copied and destroyed only under one lock (the interpreter
// lock, which the modules never release).
inline Slot* installed = nullptr;

// Once, at start-up: the slot every later call uses. Code that frees what other code made
// (two modules linking the core) installs the same slot in both.
inline void install(Slot& slot) { installed = &slot; }

template <typename T>
struct Allocator {
    using value_type = T;

    // std::vector asks for no more than max_size() elements, whose bytes fit in a size_t.
    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= kMinimumBytes && installed != nullptr && installed->address != nullptr) {
            Slot taken = std::exchange(*installed, Slot{});
            if (taken.bytes >= bytes && taken.bytes / 2 <= bytes) {
                return static_cast<T*>(taken.address);
            }
            ::operator delete(taken.address);
        }
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        void* freed = block;
        if (kKeepSpare && installed != nullptr && bytes >= kMinimumBytes &&
            bytes <= kMaximumBytes) {
            freed = std::exchange(*installed, Slot{block, bytes}).address;
        }
        ::operator delete(freed);
    }

    friend bool operator==(const Allocator&, const Allocator&) noexcept { return true; }
};

}  // namespace circuitcore::spare_block
