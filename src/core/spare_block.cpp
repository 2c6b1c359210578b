#include "core/spare_block.h"

#include <utility>

namespace circuitcore::spare_block {

namespace {

// No lock: gate lists are made, copied and destroyed only by callers that hold one lock
// between them (the Python side: the interpreter lock, which the modules never release).
Slot* installed = nullptr;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSpare = false;  // every block goes back, so that ASan sees its use after free
#else
constexpr bool kKeepSpare = true;
#endif

}  // namespace

void install(Slot& slot) { installed = &slot; }

void* allocate(std::size_t bytes) {
    if (bytes >= kMinimumBytes && installed != nullptr && installed->address != nullptr) {
        // Not more than twice the request: a small circuit must not pin a huge block. A spare
        // that does not fit is freed: it is kept for the next large list only.
        Slot taken = std::exchange(*installed, Slot{});
        if (taken.bytes >= bytes && taken.bytes / 2 <= bytes) {
            return taken.address;
        }
        ::operator delete(taken.address);
    }
    return ::operator new(bytes);
}

void deallocate(void* block, std::size_t bytes) noexcept {
    if (kKeepSpare && installed != nullptr && bytes >= kMinimumBytes && bytes <= kMaximumBytes) {
        block = std::exchange(*installed, Slot{block, bytes}).address;
    }
    ::operator delete(block);
}

}  // namespace circuitcore::spare_block
