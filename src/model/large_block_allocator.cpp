#include "model/large_block_allocator.h"

#include <mutex>
#include <utility>

namespace circuitcore::large_blocks {

namespace {

struct Block {
    void* address = nullptr;
    std::size_t bytes = 0;
};

std::mutex kept_lock;
Block kept;  // the last large block freed

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes >= kMinimumBytes) {
        const std::lock_guard<std::mutex> lock(kept_lock);
        // Not more than twice the request: a small circuit must not pin a huge block.
        if (kept.address != nullptr && kept.bytes >= bytes && kept.bytes / 2 <= bytes) {
            return std::exchange(kept, Block{}).address;
        }
    }
    return ::operator new(bytes);
}

void deallocate(void* block, std::size_t bytes) noexcept {
    if (bytes >= kMinimumBytes) {
        Block replaced{block, bytes};
        {
            const std::lock_guard<std::mutex> lock(kept_lock);
            std::swap(kept, replaced);
        }
        block = replaced.address;
    }
    ::operator delete(block);
}

}  // namespace circuitcore::large_blocks
