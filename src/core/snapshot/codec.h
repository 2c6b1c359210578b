#pragma once

// Columns <-> records (docs/snapshot-format.md). Plain C++: it runs no Python code, so memory
// it is handed stays as it was for the whole call as long as the caller runs none either.

#include <array>
#include <cstddef>
#include <span>

#include "core/records.h"
#include "core/snapshot/column_format.h"

namespace circuitcore::snapshot {

// One column as its source holds it: element i at `data + i * stride` bytes (0 for an
// expanded column), negated when `negated` (a lazily negated tensor). Elements are read with
// memcpy: nothing need be aligned.
struct ColumnView {
    bool present = false;
    const std::byte* data = nullptr;
    std::size_t count = 0;
    std::size_t stride = 0;
    bool negated = false;
};
using ColumnViews = std::array<ColumnView, columns::kCount>;

// Each column's bytes, in the version `circuit` is written in: 2 when an offset passes int32.
struct ColumnSizes {
    int version;
    std::array<std::size_t, columns::kCount> bytes;
};
ColumnSizes column_sizes(const CircuitData& circuit);

// Writes the columns of `circuit` to `out[id]`, each of column_sizes(circuit).bytes[id] bytes.
void to_columns(const CircuitData& circuit, const ColumnSizes& sizes,
                const std::array<std::byte*, columns::kCount>& out);

// The circuit that columns of `version` hold, its binding state cleared. The one list of the
// checks, in the order they run; the first broken names its column (std::invalid_argument):
// 1. every column is present;
// 2. every length, before any contents and before anything is allocated: num_qubits and
//    parameters_number hold one element, dagger and param_values_is_list one per rotation flag,
//    each offsets column one more than its records, matrix_data an even number;
// 3. the records fit in memory: more than could be allocated is std::bad_alloc, at once;
// 4. the flags hold 0 or 1;
// 5. each offsets column starts at 0, never decreases and ends at its data's length (for
//    matrix_offsets, half of it), and a record whose values_is_list is 0 has one value;
// 6. what the records hold fits in memory with them: more is std::bad_alloc;
// 7. every qubit lies in 0 to 4294967295.
// A column is read where it lies, strided, expanded or negated, never copied. Its dtype, shape,
// density and device are its source's to check (python/circuitcore and bindings/torch).
CircuitData from_columns(const ColumnViews& views, int version = columns::kFormatVersion);

}  // namespace circuitcore::snapshot
