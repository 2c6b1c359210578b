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

// The circuit that columns of `version` hold, its binding state cleared. std::invalid_argument
// names the first column missing, of the wrong length (every length is checked before any
// contents, and before anything is allocated), with offsets not from 0 to its data's length, a
// flag not 0 or 1, a single value not one value, or a qubit outside uint32. Right after the
// lengths, std::bad_alloc refuses more records than could be allocated; before the qubits are
// scanned, more than could be allocated with what the records hold.
CircuitData from_columns(const ColumnViews& views, int version = columns::kFormatVersion);

}  // namespace circuitcore::snapshot
