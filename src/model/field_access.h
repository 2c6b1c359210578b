#pragma once

// The one place that knows how the records hold their texts, matrix and values, for code that
// copies fields in bulk (the snapshot's writer and reader): a text as bytes, the matrix and a
// parameter's values as contiguous arrays, and whether values are one float or a list.

#include <complex>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/circuit_instruction.h"
#include "model/parameter.h"

namespace circuitcore::fields {

inline std::string_view text(const std::string& field) { return field; }

inline void set_text(std::string& field, std::string_view bytes) { field.assign(bytes); }

inline std::span<const std::complex<double>> matrix(const CircuitInstruction& instruction) {
    return instruction.matrix;
}

// `entries` complex numbers, each as two doubles (real, imaginary) from `pairs`, which need
// not be aligned.
inline void set_matrix(CircuitInstruction& instruction, const std::byte* pairs,
                       std::size_t entries) {
    instruction.matrix.resize(entries);
    if (entries != 0) {
        std::memcpy(instruction.matrix.data(), pairs, entries * sizeof(std::complex<double>));
    }
}

inline bool values_are_list(const ParameterValues& values) {
    return std::holds_alternative<std::vector<double>>(values);
}

inline std::span<const double> values(const ParameterValues& values) {
    if (const auto* single = std::get_if<double>(&values)) {
        return {single, 1};
    }
    return std::get<std::vector<double>>(values);
}

// One float when `is_list` is false (then `count` is 1), else a list of `count`; `source`
// need not be aligned.
inline void set_values(ParameterValues& values, const std::byte* source, std::size_t count,
                       bool is_list) {
    if (!is_list) {
        double single = 0.0;
        std::memcpy(&single, source, sizeof(double));
        values = single;
        return;
    }
    std::vector<double> list(count);
    if (count != 0) {
        std::memcpy(list.data(), source, count * sizeof(double));
    }
    values = std::move(list);
}

}  // namespace circuitcore::fields
