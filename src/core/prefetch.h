#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/circuit_instruction.h"

namespace circuitcore {

// A walk over a large circuit waits on memory, not on compute (one cache line or more per
// instruction): asking for an instruction a few steps ahead keeps the loads in flight.
// A prefetch never faults, so one past the end needs no test; its address is formed as an
// integer, since a pointer that far past the end may not be.
inline void prefetch_ahead(const GateList& gates, std::size_t index) {
    constexpr std::size_t kAhead = 12;
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(gates.data()) +
                                      (index + kAhead) * sizeof(CircuitInstruction)));
}

}  // namespace circuitcore
