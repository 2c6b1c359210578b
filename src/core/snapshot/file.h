#pragma once

// The circuit file (docs/snapshot-format.md): a safetensors file of the columns, written and
// read here straight from and into its bytes.

#include <cstddef>
#include <span>
#include <string>

#include "core/records.h"
#include "core/snapshot/codec.h"

namespace circuitcore::snapshot {

// What save writes: the same bytes for the same circuit. The header is laid out first, so
// that the caller can allocate the file's bytes before they are written.
struct FileLayout {
    ColumnSizes sizes;
    std::string header;  // the length prefix and the JSON header, its checksum still zeros
    std::array<std::size_t, columns::kCount> offsets;  // of each column in the data
    std::size_t bytes() const;
};
FileLayout file_layout(const CircuitData& circuit);

// Writes the file of `circuit` to `out`, layout.bytes() long.
void save(const CircuitData& circuit, const FileLayout& layout, std::byte* out);

// The circuit of a file of version 1 to 3, its binding state cleared. Throws
// std::invalid_argument for anything that is not such a file, whole and unchanged.
CircuitData load(std::span<const std::byte> file);

// The same in two steps. check_header throws as load does for every fault of the header (its
// sizes against the file's, the format, the columns it lists) and reads no other bytes, so that
// a file mapped but not yet read in is refused having read no more.
struct CheckedHeader {
    int version;
    std::string checksum;
    std::array<std::span<const std::byte>, columns::kCount> bytes;  // each column's, in the file
    ColumnViews views;
};
CheckedHeader check_header(std::span<const std::byte> file);
CircuitData load(const CheckedHeader& file);

}  // namespace circuitcore::snapshot
