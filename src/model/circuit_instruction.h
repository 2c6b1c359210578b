#pragma once

#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "model/parameter.h"

namespace circuitcore {

struct CircuitInstruction {
    std::string name;
    std::vector<std::complex<double>> matrix;
    std::vector<std::uint32_t> target;
    std::vector<std::uint32_t> ctrl;
    Parameter param{{}, std::vector<double>{}};
    bool rotation = false;
    bool dagger = false;
    std::string control_states;
};

// Every record a Python view can point at inside `instruction` (see view_lifetime.h).
template <typename Visit>
void for_each_viewable(const CircuitInstruction& instruction, Visit&& visit) {
    visit(&instruction, typeid(CircuitInstruction));
    for_each_viewable(instruction.param, visit);
}

void register_circuit_instruction(pybind11::module_& module);

}  // namespace circuitcore
