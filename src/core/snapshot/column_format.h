#pragma once

// The columns of a circuit snapshot, docs/snapshot-format.md: every field of every record as a
// flat 1-D array, a variable-length field as its data plus offsets. The codec beside it writes,
// checks and reads them; the Python side takes names, dtypes and the version from this table.

#include <cstddef>
#include <string_view>

namespace circuitcore::columns {

// Raised whenever a column's name, dtype or meaning changes. Version 1 held qubits as uint32,
// which torch cannot unpickle nor gloo send; version 2 holds offsets as int64, still written
// for a circuit too large for int32 offsets.
inline constexpr int kFormatVersion = 3;
inline constexpr int kWideOffsetsVersion = 2;

enum class Element { u8, boolean, u32, i32, i64, f64 };

struct ElementType {
    std::size_t bytes;
    const char* dtype;       // torch's name
    const char* file_dtype;  // a safetensors header's
};
inline constexpr ElementType kElementTypes[] = {
    {1, "uint8", "U8"},  {1, "bool", "BOOL"}, {4, "uint32", "U32"},
    {4, "int32", "I32"}, {8, "int64", "I64"}, {8, "float64", "F64"},
};

constexpr const ElementType& type_of(Element element) {
    return kElementTypes[static_cast<int>(element)];
}

// The table of columns, in order: each one's name, which is also its Id, and element type.
// Offsets count elements of their data column, except matrix_offsets, which counts complex
// entries: matrix_data holds two float64 (real, imaginary) per entry.
// clang-format off: a variable-length field's offsets, then its data (codec.cpp relies on it)
#define CIRCUITCORE_COLUMNS(COLUMN)                                                         \
    COLUMN(num_qubits, i64)                                                                 \
    COLUMN(name_offsets, i32) COLUMN(name_data, u8)                                         \
    COLUMN(matrix_offsets, i32) COLUMN(matrix_data, f64)                                    \
    COLUMN(target_offsets, i32) COLUMN(target_data, i64)                                    \
    COLUMN(ctrl_offsets, i32) COLUMN(ctrl_data, i64)                                        \
    COLUMN(param_name_offsets, i32) COLUMN(param_name_data, u8)                             \
    COLUMN(param_values_offsets, i32) COLUMN(param_values_data, f64)                        \
    COLUMN(param_values_is_list, boolean) COLUMN(rotation, boolean) COLUMN(dagger, boolean) \
    COLUMN(control_states_offsets, i32) COLUMN(control_states_data, u8)                     \
    COLUMN(parameters_name, u8) COLUMN(parameters_number, i32)                              \
    COLUMN(paras_name_offsets, i32) COLUMN(paras_name_data, u8)                             \
    COLUMN(paras_values_offsets, i32) COLUMN(paras_values_data, f64)                        \
    COLUMN(paras_values_is_list, boolean)
// clang-format on

enum Id : std::size_t {
#define CIRCUITCORE_ID(name, element) name,
    CIRCUITCORE_COLUMNS(CIRCUITCORE_ID) kCount,
#undef CIRCUITCORE_ID
};

struct Column {
    Id id;
    const char* name;
    Element element;
};

inline constexpr Column kColumns[kCount] = {
#define CIRCUITCORE_COLUMN(name, element) {name, #name, Element::element},
    CIRCUITCORE_COLUMNS(CIRCUITCORE_COLUMN)
#undef CIRCUITCORE_COLUMN
};
#undef CIRCUITCORE_COLUMNS

// The qubit columns: int64 since version 2, each element a uint32.
constexpr bool holds_qubits(Id id) {
    return id == num_qubits || id == target_data || id == ctrl_data;
}

constexpr bool holds_offsets(Id id) {
    return std::string_view(kColumns[id].name).ends_with("_offsets");
}

constexpr Element element_in_version(Id id, int version) {
    if (version == 1 && holds_qubits(id)) {
        return Element::u32;
    }
    const bool wide_offset = version <= kWideOffsetsVersion && holds_offsets(id);
    return wide_offset ? Element::i64 : kColumns[id].element;
}

}  // namespace circuitcore::columns
