#pragma once

// The records: plain structs over the compact value types, which state their own invariants
// (compact_string.h, thin_vector.h, small_vector.h, parameter_values.h).

#include <complex>
#include <cstdint>
#include <vector>

#include "core/compact_string.h"
#include "core/foreign_reference.h"
#include "core/parameter_values.h"
#include "core/small_vector.h"
#include "core/spare_block.h"
#include "core/thin_vector.h"

namespace circuitcore {

struct Parameter {
    CompactString name;
    // One value, or a batch of values (one per batch element).
    ParameterValues values = 0.0;

    // Scalar view: the value, or the first batch element (0.0 for an empty batch).
    double get_value() const {
        if (!values.is_list()) {
            return values.single();
        }
        return values.list().empty() ? 0.0 : values.list().front();
    }
    void set_value(double value) { values = value; }
};

struct ParameterVector {
    CompactString name;
    std::int32_t number = 0;
    // Views point into its buffer: only replace_viewed_elements may replace or resize it.
    std::vector<Parameter> paras;
};

// Qubit indices of a gate: two fit inside the instruction.
using QubitList = SmallVector<std::uint32_t, 2>;

// Nearly every gate has no matrix: it takes one pointer, null when empty.
using GateMatrix = ThinVector<std::complex<double>>;

// 112 bytes: a walk over a large circuit reads little more than that per gate.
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

// A circuit's instructions, stored by value and contiguously.
using GateList = std::vector<CircuitInstruction, spare_block::Allocator<CircuitInstruction>>;

struct CircuitData {
    std::uint32_t num_qubits = 0;
    // Views point into its buffer: only replace_viewed_elements may replace or resize it.
    GateList gates;
    // Assigned whole only by the `parameters` setter, which keeps views of `paras` safe.
    ParameterVector parameters;

    // Binding state: written by the binders (core/binding.h), read by batch-size inference.
    // `param_tensor` (the bound tensor) is set only while `tensor_bound` is true.
    ForeignReference param_tensor;
    bool tensor_bound = false;
    std::int64_t tensor_ptr = 0;
    std::vector<std::int64_t> tensor_shape;
    std::int32_t tensor_info = 0;
};

// Every record stored in a record, itself first, that Python can hold a view of.
template <typename Visit>
void for_each_record_inside(const Parameter& parameter, Visit&& visit) {
    visit(parameter);
}
template <typename Visit>
void for_each_record_inside(const CircuitInstruction& instruction, Visit&& visit) {
    visit(instruction);
    for_each_record_inside(instruction.param, visit);
}

// Number of rotation parameters a gate of this name takes: exact, case-sensitive match
// against the one table of gate names (gate_arity.cpp); 0 for every other name.
int gate_arity(const CompactString& name);

}  // namespace circuitcore
