#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "core/compact_string.h"
#include "core/parameter.h"
#include "core/small_vector.h"
#include "core/spare_block.h"
#include "core/thin_vector.h"

namespace circuitcore {

// Qubit indices of a gate: two fit inside the instruction.
using QubitList = SmallVector<std::uint32_t, 2>;

// Nearly every gate has no matrix: it takes one pointer, null when empty.
using GateMatrix = ThinVector<std::complex<double>>;

// 112 bytes: a walk over a large circuit reads little more than that per gate. The value
// types state their own invariants (compact_string.h, thin_vector.h, small_vector.h,
// parameter_values.h).
struct CircuitInstruction {
    CompactString name;
    GateMatrix matrix;
    QubitList target;
    QubitList ctrl;
    // A gate starts with an empty list, not Parameter's 0.0: a gate that is not a rotation
    // carries no value, and its `values` reads [] rather than a made-up 0.0.
    Parameter param{{}, ParameterValues::list_of({})};
    bool rotation = false;
    bool dagger = false;
    CompactString control_states;
};

static_assert(sizeof(CircuitInstruction) == 112);

// Every record stored in `instruction`, itself first, that Python can hold a view of.
template <typename Visit>
void for_each_record_inside(const CircuitInstruction& instruction, Visit&& visit) {
    visit(instruction);
    for_each_record_inside(instruction.param, visit);
}

// A circuit's instructions, stored by value and contiguously.
using GateList = std::vector<CircuitInstruction, spare_block::Allocator<CircuitInstruction>>;

}  // namespace circuitcore
