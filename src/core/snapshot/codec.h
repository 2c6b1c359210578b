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

// Bytes of each column of `circuit`, in the table's order.
using ColumnSizes = std::array<std::size_t, columns::kCount>;
ColumnSizes column_sizes(const CircuitData& circuit);

// Writes the columns of `circuit` to `out[id]`, each of column_sizes(circuit)[id] bytes.
void to_columns(const CircuitData& circuit, const std::array<std::byte*, columns::kCount>& out);

// The circuit the columns hold, its binding state cleared, the qubit columns of `version`'s
// dtype. Every column is checked before anything is allocated: std::invalid_argument names
// the column that is missing, has the wrong length, offsets that do not run from 0 up to
// their data's length, a flag other than 0 or 1, a single value that is not one value, or a
// qubit outside uint32.
CircuitData from_columns(const ColumnViews& views, int version = columns::kFormatVersion);

}  // namespace circuitcore::snapshot
