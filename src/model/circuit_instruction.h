#pragma once

#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "model/large_block_allocator.h"
#include "model/parameter.h"
#include "model/small_vector.h"

namespace circuitcore {

// Qubit indices of a gate: two fit inside the instruction.
using QubitList = SmallVector<std::uint32_t, 2>;

struct CircuitInstruction {
    std::string name;
    std::vector<std::complex<double>> matrix;
    QubitList target;
    QubitList ctrl;
    // A gate starts with an empty list, not Parameter's 0.0: a gate that is not a rotation
    // carries no value, and its `values` reads [] rather than a made-up 0.0.
    Parameter param{{}, std::vector<double>{}};
    bool rotation = false;
    bool dagger = false;
    std::string control_states;
};

// Every record stored in `instruction`, itself first, that Python can hold a view of.
template <typename Visit>
void for_each_record_inside(const CircuitInstruction& instruction, Visit&& visit) {
    visit(instruction);
    for_each_record_inside(instruction.param, visit);
}

// A circuit's instructions, stored by value and contiguously.
using GateList = std::vector<CircuitInstruction, LargeBlockAllocator<CircuitInstruction>>;

void register_circuit_instruction(pybind11::module_& module);

}  // namespace circuitcore

// Converted as views, in model/python_casters.h only.
namespace pybind11::detail {
template <>
struct type_caster<circuitcore::CircuitInstruction>;
template <>
struct type_caster<circuitcore::GateList>;
}  // namespace pybind11::detail
