#pragma once

// The columns of a circuit snapshot, docs/snapshot-format.md: every field of every record as a
// flat 1-D array, a variable-length field as its data plus offsets. The codec beside it writes,
// checks and reads them; the Python side takes names, dtypes and the version from this table.

#include <cstddef>

namespace circuitcore::columns {

// Raised whenever a column's name, dtype or meaning changes. Version 1 held the qubit columns
// as uint32, which torch cannot unpickle nor gloo send.
inline constexpr int kFormatVersion = 2;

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

// Column ids, in the table's order.
enum Id : std::size_t {
    num_qubits,
    name_offsets,
    name_data,
    matrix_offsets,
    matrix_data,
    target_offsets,
    target_data,
    ctrl_offsets,
    ctrl_data,
    param_name_offsets,
    param_name_data,
    param_values_offsets,
    param_values_data,
    param_values_is_list,
    rotation,
    dagger,
    control_states_offsets,
    control_states_data,
    parameters_name,
    parameters_number,
    paras_name_offsets,
    paras_name_data,
    paras_values_offsets,
    paras_values_data,
    paras_values_is_list,
    kCount,
};

struct Column {
    Id id;
    const char* name;
    Element element;
};

// Offsets count elements of their data column, except matrix_offsets, which counts complex
// entries: matrix_data holds two float64 (real, imaginary) per entry.
inline constexpr Column kColumns[kCount] = {
    {num_qubits, "num_qubits", Element::i64},
    {name_offsets, "name_offsets", Element::i64},
    {name_data, "name_data", Element::u8},
    {matrix_offsets, "matrix_offsets", Element::i64},
    {matrix_data, "matrix_data", Element::f64},
    {target_offsets, "target_offsets", Element::i64},
    {target_data, "target_data", Element::i64},
    {ctrl_offsets, "ctrl_offsets", Element::i64},
    {ctrl_data, "ctrl_data", Element::i64},
    {param_name_offsets, "param_name_offsets", Element::i64},
    {param_name_data, "param_name_data", Element::u8},
    {param_values_offsets, "param_values_offsets", Element::i64},
    {param_values_data, "param_values_data", Element::f64},
    {param_values_is_list, "param_values_is_list", Element::boolean},
    {rotation, "rotation", Element::boolean},
    {dagger, "dagger", Element::boolean},
    {control_states_offsets, "control_states_offsets", Element::i64},
    {control_states_data, "control_states_data", Element::u8},
    {parameters_name, "parameters_name", Element::u8},
    {parameters_number, "parameters_number", Element::i32},
    {paras_name_offsets, "paras_name_offsets", Element::i64},
    {paras_name_data, "paras_name_data", Element::u8},
    {paras_values_offsets, "paras_values_offsets", Element::i64},
    {paras_values_data, "paras_values_data", Element::f64},
    {paras_values_is_list, "paras_values_is_list", Element::boolean},
};

constexpr bool ids_match_positions() {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (kColumns[i].id != i) {
            return false;
        }
    }
    return true;
}
static_assert(ids_match_positions(), "kColumns is indexed by Id");

// The qubit columns: int64 since version 2, each element a uint32.
constexpr bool holds_qubits(Id id) {
    return id == num_qubits || id == target_data || id == ctrl_data;
}

constexpr Element element_in_version(Id id, int version) {
    return version == 1 && holds_qubits(id) ? Element::u32 : kColumns[id].element;
}

}  // namespace circuitcore::columns
