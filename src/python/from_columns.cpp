/*
 * Rebuilds a circuit from a dict of flat buffers, one per column, in three passes. Every buffer is
 * acquired first and its length turned into an element count, then the columns are checked against
 * one another, and only then are gates and parameters filled in. The filling code indexes the
 * buffers without bounds tests of its own, so it relies on the checks having passed in full.
 * Fields whose length varies by record lie end to end in a data column, cut up by an offsets
 * column. The buffers stay held until the circuit is complete.
 */
#include "python/from_columns.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/column_format.h"
#include "core/field_access.h"
#include "python/object_layer/guarded_calls.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

using columns::Id;

// Indexes the table by id, while read_columns goes by each entry's own id, so the table has to be
// in id order for the message to name the right column.
[[noreturn]] void refuse(Id id, const std::string& problem) {
    throw py::value_error(std::string("column '") + columns::kColumns[id].name + "' " + problem);
}

// One column's elements, read through the buffer protocol. Elements are read with memcpy:
// a buffer need not be aligned.
struct Column {
    Py_buffer view{};
    // True once `view` is filled. When a later column is refused, the destructors release exactly
    // the buffers acquired so far.
    bool held = false;
    const std::byte* data = nullptr;
    std::size_t count = 0;

    Column() = default;
    // A copy would release the same view a second time.
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    ~Column() {
        if (held) {
            PyBuffer_Release(&view);
        }
    }

    // `index` counts elements of T and is not checked. Reading as bool is valid only after
    // expect_flags, since a byte other than 0 or 1 is no valid bool.
    template <typename T>
    T at(std::size_t index) const {
        T value;
        std::memcpy(&value, data + index * sizeof(T), sizeof(T));
        return value;
    }
};

using Columns = std::array<Column, columns::kCount>;

void read_columns(const py::dict& buffers, Columns& read) {
    for (const columns::Column& column : columns::kColumns) {
        PyObject* source = PyDict_GetItemString(buffers.ptr(), column.name);  // borrowed
        if (source == nullptr) {
            refuse(column.id, "is missing");
        }
        Column& target = read[column.id];
        // A filled view holds its own reference to the exporter, so the borrowed `source` need not
        // be kept.
        if (PyObject_GetBuffer(source, &target.view, PyBUF_SIMPLE) != 0) {
            PyErr_Clear();
            throw py::type_error(std::string("column '") + column.name +
                                 "' must be a bytes-like object");
        }
        // Set before the length check below, which may throw and must still have the view
        // released.
        target.held = true;
        const auto bytes = static_cast<std::size_t>(target.view.len);
        const std::size_t size = columns::element_bytes(column.element);
        // With 8-byte elements, 20 bytes leave a remainder of 4 and are refused, where the
        // division below would silently drop them.
        if (bytes % size != 0) {
            refuse(column.id,
                   "holds " + std::to_string(bytes) + " bytes, not a whole number of elements");
        }
        target.data = static_cast<const std::byte*>(target.view.buf);
        target.count = bytes / size;
    }
}

void expect_count(const Columns& read, Id id, std::size_t expected, const char* reason) {
    if (read[id].count != expected) {
        refuse(id, "has " + std::to_string(read[id].count) + " elements, expected " +
                       std::to_string(expected) + " (" + reason + ")");
    }
}

// Looks at raw bytes, not bools, so that a bad value can be detected and reported.
void expect_flags(const Columns& read, Id id) {
    const Column& column = read[id];
    for (std::size_t i = 0; i < column.count; ++i) {
        if (std::to_integer<unsigned>(column.data[i]) > 1) {
            refuse(id, "holds " + std::to_string(std::to_integer<unsigned>(column.data[i])) +
                           " at " + std::to_string(i) + ", not a flag (0 or 1)");
        }
    }
}

// Offsets of `records` records into `entries` entries of their data column.
void expect_offsets(const Columns& read, Id id, std::size_t records, std::size_t entries) {
    // Comes first because the reads below need the elements 0 to `records`. Names "rx" and "h"
    // give two records, three entries and the offsets 0, 2, 3.
    expect_count(read, id, records + 1, "one more than the records");
    const Column& offsets = read[id];
    if (offsets.at<std::int64_t>(0) != 0) {
        refuse(id, "starts at " + std::to_string(offsets.at<std::int64_t>(0)) + ", not 0");
    }
    std::int64_t previous = 0;
    for (std::size_t i = 1; i <= records; ++i) {
        const auto offset = offsets.at<std::int64_t>(i);
        if (offset < previous) {
            refuse(id, "decreases at " + std::to_string(i));
        }
        previous = offset;
    }
    // Starting at 0 and never decreasing, `previous` cannot be negative here, so the cast keeps
    // its value. Ending at `entries` places every record inside the data.
    if (static_cast<std::uint64_t>(previous) != entries) {
        refuse(id, "ends at " + std::to_string(previous) + ", not at the data's length " +
                       std::to_string(entries));
    }
}

// Offsets column `id` after it passed expect_offsets: the size and start of record `i`.
struct Extent {
    std::size_t start;
    std::size_t size;
};

// Offsets 0, 2, 2, 5 give record 1 the start 2 and size 0, and record 2 the start 2 and size 3.
// The last record needs the extra closing offset.
Extent extent(const Column& offsets, std::size_t i) {
    const auto start = static_cast<std::size_t>(offsets.at<std::int64_t>(i));
    return {start, static_cast<std::size_t>(offsets.at<std::int64_t>(i + 1)) - start};
}

// A single value (values_is_list false) must be exactly one value.
void expect_single_values(const Columns& read, Id offsets, Id is_list, std::size_t records) {
    for (std::size_t i = 0; i < records; ++i) {
        // A list may have any length, including 0 and 1, so only records flagged as single are
        // tested.
        if (read[is_list].at<bool>(i) == false && extent(read[offsets], i).size != 1) {
            refuse(offsets, "gives record " + std::to_string(i) + " " +
                                std::to_string(extent(read[offsets], i).size) +
                                " values, but it holds a single value (is_list is 0)");
        }
    }
}

// The order matters: flags are checked before expect_single_values reads them as bools, and
// offsets before it takes extents from them. The gate count comes from `rotation`, and the other
// gate columns are measured against it.
void check(const Columns& read) {
    using namespace columns;
    expect_count(read, num_qubits, 1, "one number");
    expect_count(read, parameters_number, 1, "one number");
    const std::size_t gates = read[rotation].count;
    expect_count(read, dagger, gates, "one per gate, as rotation");
    expect_count(read, param_values_is_list, gates, "one per gate, as rotation");
    for (Id flags : {rotation, dagger, param_values_is_list, paras_values_is_list}) {
        expect_flags(read, flags);
    }
    // Has to precede the halving below, which would let 5 numbers pass as 2 pairs.
    if (read[matrix_data].count % 2 != 0) {
        refuse(matrix_data, "holds an odd number of float64, not (real, imaginary) pairs");
    }
    expect_offsets(read, name_offsets, gates, read[name_data].count);
    expect_offsets(read, matrix_offsets, gates, read[matrix_data].count / 2);
    expect_offsets(read, target_offsets, gates, read[target_data].count);
    expect_offsets(read, ctrl_offsets, gates, read[ctrl_data].count);
    expect_offsets(read, param_name_offsets, gates, read[param_name_data].count);
    expect_offsets(read, param_values_offsets, gates, read[param_values_data].count);
    expect_offsets(read, control_states_offsets, gates, read[control_states_data].count);
    expect_single_values(read, param_values_offsets, param_values_is_list, gates);
    const std::size_t paras = read[paras_values_is_list].count;
    expect_offsets(read, paras_name_offsets, paras, read[paras_name_data].count);
    expect_offsets(read, paras_values_offsets, paras, read[paras_values_data].count);
    expect_single_values(read, paras_values_offsets, paras_values_is_list, paras);
}

// A checked variable-length field: its offsets and its data, held for a loop over records.
struct Ragged {
    // Refers into the Columns it was built from, which must outlive it.
    const Column& offsets;
    const std::byte* data;

    Ragged(const Columns& read, Id offsets_id, Id data_id)
        : offsets(read[offsets_id]), data(read[data_id].data) {}

    Extent at(std::size_t i) const { return extent(offsets, i); }
};

// The fields below start empty, as in a new record: most stay so, and are skipped.
void read_text(const Ragged& column, std::size_t i, CompactString& field) {
    const Extent at = column.at(i);
    if (at.size != 0) {
        fields::set_text(field, {reinterpret_cast<const char*>(column.data) + at.start, at.size});
    }
}

void read_qubits(const Ragged& column, std::size_t i, QubitList& qubits) {
    const Extent at = column.at(i);
    if (at.size != 0) {
        // The start is scaled to bytes but the size stays a count of qubits: start 3 lies at byte
        // 12.
        qubits.assign_bytes(column.data + at.start * sizeof(std::uint32_t), at.size);
    }
}

struct ParameterFields {
    Ragged names;
    Ragged values;
    const Column& is_list;

    ParameterFields(const Columns& read, Id name_offsets, Id name_data, Id values_offsets,
                    Id values_data, Id is_list_id)
        : names(read, name_offsets, name_data),
          values(read, values_offsets, values_data),
          is_list(read[is_list_id]) {}

    // Serves both gate parameters and the group's paras. The flag is passed along with the values
    // because a list of one and a single value have the same size.
    void read(std::size_t i, Parameter& parameter) const {
        read_text(names, i, parameter.name);
        const Extent at = values.at(i);
        const bool list = is_list.at<bool>(i);
        // The field's current state is tested too, so the shortcut is taken only where the result
        // would be the same empty list.
        if (list && at.size == 0 && fields::values_are_list(parameter.values) &&
            fields::values(parameter.values).empty()) {
            return;  // a gate's parameter starts as the empty list
        }
        fields::set_values(parameter.values, values.data + at.start * sizeof(double), at.size,
                           list);
    }
};

void read_gates(const Columns& read, GateList& gates) {
    using namespace columns;
    const Ragged names(read, name_offsets, name_data);
    const Ragged matrices(read, matrix_offsets, matrix_data);
    const Ragged targets(read, target_offsets, target_data);
    const Ragged ctrls(read, ctrl_offsets, ctrl_data);
    const ParameterFields params(read, param_name_offsets, param_name_data, param_values_offsets,
                                 param_values_data, param_values_is_list);
    const Ragged control_states(read, control_states_offsets, control_states_data);
    const Column& rotations = read[rotation];
    const Column& daggers = read[dagger];
    const std::size_t count = rotations.count;
    // Room for all gates up front, so that appending does not move those already filled.
    gates.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        CircuitInstruction& gate = gates.emplace_back();
        read_text(names, i, gate.name);
        const Extent matrix = matrices.at(i);
        if (matrix.size != 0) {
            // Matrix offsets count complex entries of two doubles each: start 4 lies at double 8,
            // byte 64.
            fields::set_matrix(gate, matrices.data + matrix.start * 2 * sizeof(double),
                               matrix.size);
        }
        read_qubits(targets, i, gate.target);
        read_qubits(ctrls, i, gate.ctrl);
        params.read(i, gate.param);
        gate.rotation = rotations.at<bool>(i);
        gate.dagger = daggers.at<bool>(i);
        read_text(control_states, i, gate.control_states);
    }
}

void read_parameter_group(const Columns& read, ParameterVector& group) {
    using namespace columns;
    const Column& name = read[parameters_name];
    // The group has a single name, so the whole column is its text and no offsets are needed.
    fields::set_text(group.name, {reinterpret_cast<const char*>(name.data), name.count});
    group.number = read[parameters_number].at<std::int32_t>(0);
    const std::size_t count = read[paras_values_is_list].count;
    // Creates the paras first, to be filled in place below.
    group.paras.resize(count);
    const ParameterFields paras(read, paras_name_offsets, paras_name_data, paras_values_offsets,
                                paras_values_data, paras_values_is_list);
    for (std::size_t i = 0; i < count; ++i) {
        paras.read(i, group.paras[i]);
    }
}

}  // namespace

CircuitData circuit_from_columns(const py::typing::Dict<py::str, py::object>& buffers) {
    // Declared outside the passes so the views last through the copying; they are released on
    // return or when a check throws.
    Columns read;
    read_columns(buffers, read);
    check(read);
    CircuitData circuit;
    circuit.num_qubits = read[columns::num_qubits].at<std::uint32_t>(0);
    read_gates(read, circuit.gates);
    read_parameter_group(read, circuit.parameters);
    return circuit;
}

void register_circuit_from_columns(py::module_& module) {
    // A column's buffer protocol may run Python code (a __buffer__ method).
    def_guarded(module, "circuit_from_columns", Guard{"while reading columns"},
                &circuit_from_columns,
                "A circuit rebuilt from its columns, each a bytes-like object of its elements");
}

}  // namespace circuitcore
