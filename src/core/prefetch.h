#pragma once

#include <cstddef>
#include <vector>

#include "core/circuit_instruction.h"

namespace circuitcore {

// A walk over a large circuit waits on memory, not on compute (one cache line or more per
// instruction): asking for an instruction a few steps ahead keeps the loads in flight.
inline void prefetch_ahead(const GateList& gates, std::size_t index) {
    constexpr std::size_t kAhead = 12;
    if (index + kAhead < gates.size()) {
        __builtin_prefetch(gates.data() + index + kAhead);
    }
}

}  // namespace circuitcore
