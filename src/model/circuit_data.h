#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "model/circuit_instruction.h"
#include "model/parameter_vector.h"

namespace circuitcore {

struct CircuitData {
    std::uint32_t num_qubits = 0;
    std::vector<CircuitInstruction> gates;
    ParameterVector parameters;

    // Binding state: written by the binders, read by batch-size inference.
    // `param_tensor` is set only while `tensor_bound` is true.
    pybind11::object param_tensor;
    bool tensor_bound = false;
    std::int64_t tensor_ptr = 0;
    std::vector<std::int64_t> tensor_shape;
    std::int32_t tensor_info = 0;

    void bind_parameters_cpp(const std::vector<double>& values);
    void bind_parameters_cpp(const std::vector<std::vector<double>>& batches);
    void bind_parameters_cpp(std::int64_t tensor_ptr, std::vector<std::int64_t> tensor_shape,
                             std::int32_t tensor_info);
    void clear_binding_state();
};

void register_circuit_data(pybind11::module_& module);

}  // namespace circuitcore
