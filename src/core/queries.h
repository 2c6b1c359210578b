#pragma once

#include <cstdint>
#include <string>

#include "core/records.h"

namespace circuitcore {

// What batch-size inference needs of a bound tensor.
struct TensorSizes {
    std::int64_t dimensions = 0;
    std::int64_t dim1_size = 0;  // 0 when there are fewer than 2 dimensions
};

// Batch size carried by the circuit's bound values, 0 when there is none. Never negative,
// never truncated: tensor sizes are 64-bit. `sizes_of` reads the bound tensor, only when its
// sizes decide the answer; what it throws propagates.
std::int64_t infer_batch_size_cpp(const CircuitData& circuit,
                                  TensorSizes (*sizes_of)(const ForeignReference& tensor));

// Sum of the table arities of all rotation gates.
int count_parameters_cpp(const CircuitData& circuit);

// Number of gates whose name equals `name` byte for byte.
int count_gate_cpp(const CircuitData& circuit, const std::string& name);

}  // namespace circuitcore
