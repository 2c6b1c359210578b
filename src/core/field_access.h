#pragma once

// The one place that knows how the records hold their texts, matrix and values, for code that
// copies fields in bulk (the snapshot's writer and reader): a text as bytes, the matrix and a
// parameter's values as contiguous arrays, and whether values are one float or a list.

#include <complex>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "core/circuit_instruction.h"
#include "core/compact_string.h"
#include "core/parameter.h"

namespace circuitcore::fields {

inline std::string_view text(const CompactString& field) { return field.view(); }

inline void set_text(CompactString& field, std::string_view bytes) { field = bytes; }

inline std::span<const std::complex<double>> matrix(const CircuitInstruction& instruction) {
    return instruction.matrix.span();
}

// `entries` complex numbers, each as two doubles (real, imaginary) from `pairs`. The matrix
// copies them with memcpy, so `pairs` need not be aligned.
inline void set_matrix(CircuitInstruction& instruction, const std::byte* pairs,
                       std::size_t entries) {
    instruction.matrix = std::span(reinterpret_cast<const std::complex<double>*>(pairs), entries);
}

inline bool values_are_list(const ParameterValues& values) { return values.is_list(); }

// The values as an array: the list, or the one value.
inline std::span<const double> values(const ParameterValues& values) {
    return values.is_list() ? values.list() : values.single_as_span();
}

// One float when `is_list` is false (then `count` is 1), else a list of `count`. The list is
// copied with memcpy, so `source` need not be aligned.
inline void set_values(ParameterValues& values, const std::byte* source, std::size_t count,
                       bool is_list) {
    if (is_list) {
        values.assign_list(std::span(reinterpret_cast<const double*>(source), count));
        return;
    }
    double single = 0.0;
    std::memcpy(&single, source, sizeof(double));
    values = single;
}

}  // namespace circuitcore::fields
