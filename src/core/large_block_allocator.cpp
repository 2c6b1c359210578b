#include "core/large_block_allocator.h"

#include <pybind11/pybind11.h>

#include <utility>

namespace circuitcore::large_blocks {

namespace {

struct Block {
    void* address = nullptr;
    std::size_t bytes = 0;
};

// The spare block: the last large block freed, within the bound in the header. No lock: gate
// lists are made, copied and destroyed only by the module's routines and by the release of
// Python objects, which all run with the interpreter lock held (the module never releases
// it, and supports neither the free-threaded build nor sub-interpreters), so two calls never
// overlap.
//
// One spare for the process, though each module links this file: the types module and its
// companion both build gate lists (gates_to_circuit_data, from_columns), and a list one of them
// builds is freed by the other's code as often as not. pybind11's shared data, which both
// modules reach, holds it; it is found once, on the first large request.
Block& spare() {
    static Block& shared = pybind11::get_or_create_shared_data<Block>("circuitcore.spare_block");
    return shared;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSpare = false;  // every block goes back, so that ASan sees its use after free
#else
constexpr bool kKeepSpare = true;
#endif

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes >= kMinimumBytes && spare().address != nullptr) {
        // Not more than twice the request: a small circuit must not pin a huge block. A spare
        // that does not fit is freed: it is kept for the next large list only.
        Block taken = std::exchange(spare(), Block{});
        if (taken.bytes >= bytes && taken.bytes / 2 <= bytes) {
            return taken.address;
        }
        ::operator delete(taken.address);
    }
    return ::operator new(bytes);
}

void deallocate(void* block, std::size_t bytes) noexcept {
    if (kKeepSpare && bytes >= kMinimumBytes && bytes <= kMaximumSpareBytes) {
        block = std::exchange(spare(), Block{block, bytes}).address;
    }
    ::operator delete(block);
}

}  // namespace circuitcore::large_blocks
