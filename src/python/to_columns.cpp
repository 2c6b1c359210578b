#include "python/to_columns.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "core/column_format.h"
#include "core/field_access.h"
#include "python/object_layer/guarded_calls.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

static_assert(std::endian::native == std::endian::little, "columns are little-endian");

using columns::Id;

// Adds column `id` of `count` elements to `buffers`; returns where its elements go.
template <typename T>
T* new_column(py::dict& buffers, Id id, std::size_t count) {
    const columns::Column& column = columns::kColumns[id];
    static_assert(alignof(T) <= 16, "bytearray storage is aligned to 16 bytes");
    const std::size_t bytes = count * columns::element_bytes(column.element);
    auto buffer = py::reinterpret_steal<py::object>(
        PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes)));
    if (!buffer) {
        throw py::error_already_set();
    }
    buffers[column.name] = buffer;
    return reinterpret_cast<T*>(PyByteArray_AS_STRING(buffer.ptr()));
}

// A variable-length field of many records: counted in a first pass, so that its two columns
// are allocated once at their final size, and copied in a second.
template <typename T>
class RaggedColumn {
public:
    RaggedColumn(Id offsets, Id data) : offsets_id_(offsets), data_id_(data) {}

    void count(std::span<const T> items) { total_ += items.size(); }
    void count(std::string_view text) { total_ += text.size(); }

    void allocate(py::dict& buffers, std::size_t records) {
        offsets_ = new_column<std::int64_t>(buffers, offsets_id_, records + 1);
        // Matrix entries are complex: their data column counts two float64 per entry.
        const std::size_t scale =
            sizeof(T) / columns::element_bytes(columns::kColumns[data_id_].element);
        data_ =
            reinterpret_cast<std::byte*>(new_column<std::byte>(buffers, data_id_, total_ * scale));
        *offsets_++ = 0;
    }

    void append(std::span<const T> items) { append(items.data(), items.size()); }
    void append(std::string_view text) { append(text.data(), text.size()); }

private:
    void append(const void* items, std::size_t size) {
        if (size != 0) {
            std::memcpy(data_ + written_ * sizeof(T), items, size * sizeof(T));
        }
        written_ += size;
        *offsets_++ = static_cast<std::int64_t>(written_);
    }

    Id offsets_id_;
    Id data_id_;
    std::size_t total_ = 0;
    std::size_t written_ = 0;
    std::int64_t* offsets_ = nullptr;
    std::byte* data_ = nullptr;
};

// A parameter's three fields, gate parameters and the group's alike.
struct ParameterColumns {
    RaggedColumn<char> names;
    RaggedColumn<double> values;
    Id is_list;
    bool* is_list_data = nullptr;

    void count(const Parameter& parameter) {
        names.count(fields::text(parameter.name));
        values.count(fields::values(parameter.values));
    }
    void allocate(py::dict& buffers, std::size_t records) {
        names.allocate(buffers, records);
        values.allocate(buffers, records);
        is_list_data = new_column<bool>(buffers, is_list, records);
    }
    void append(const Parameter& parameter) {
        names.append(fields::text(parameter.name));
        values.append(fields::values(parameter.values));
        *is_list_data++ = fields::values_are_list(parameter.values);
    }
};

void write_gates(py::dict& buffers, const GateList& gates) {
    RaggedColumn<char> names(columns::name_offsets, columns::name_data);
    RaggedColumn<std::complex<double>> matrices(columns::matrix_offsets, columns::matrix_data);
    RaggedColumn<std::uint32_t> targets(columns::target_offsets, columns::target_data);
    RaggedColumn<std::uint32_t> ctrls(columns::ctrl_offsets, columns::ctrl_data);
    ParameterColumns params{{columns::param_name_offsets, columns::param_name_data},
                            {columns::param_values_offsets, columns::param_values_data},
                            columns::param_values_is_list};
    RaggedColumn<char> control_states(columns::control_states_offsets,
                                      columns::control_states_data);
    for (const CircuitInstruction& gate : gates) {
        names.count(fields::text(gate.name));
        matrices.count(fields::matrix(gate));
        targets.count(gate.target);
        ctrls.count(gate.ctrl);
        params.count(gate.param);
        control_states.count(fields::text(gate.control_states));
    }
    const std::size_t count = gates.size();
    names.allocate(buffers, count);
    matrices.allocate(buffers, count);
    targets.allocate(buffers, count);
    ctrls.allocate(buffers, count);
    params.allocate(buffers, count);
    bool* rotation = new_column<bool>(buffers, columns::rotation, count);
    bool* dagger = new_column<bool>(buffers, columns::dagger, count);
    control_states.allocate(buffers, count);
    for (const CircuitInstruction& gate : gates) {
        names.append(fields::text(gate.name));
        matrices.append(fields::matrix(gate));
        targets.append(gate.target);
        ctrls.append(gate.ctrl);
        params.append(gate.param);
        *rotation++ = gate.rotation;
        *dagger++ = gate.dagger;
        control_states.append(fields::text(gate.control_states));
    }
}

void write_parameter_group(py::dict& buffers, const ParameterVector& group) {
    const std::string_view name = fields::text(group.name);
    auto* name_bytes = new_column<char>(buffers, columns::parameters_name, name.size());
    if (!name.empty()) {
        std::memcpy(name_bytes, name.data(), name.size());
    }
    *new_column<std::int32_t>(buffers, columns::parameters_number, 1) = group.number;
    ParameterColumns paras{{columns::paras_name_offsets, columns::paras_name_data},
                           {columns::paras_values_offsets, columns::paras_values_data},
                           columns::paras_values_is_list};
    for (const Parameter& parameter : group.paras) {
        paras.count(parameter);
    }
    paras.allocate(buffers, group.paras.size());
    for (const Parameter& parameter : group.paras) {
        paras.append(parameter);
    }
}

}  // namespace

py::typing::Dict<py::str, py::bytearray> column_buffers(const CircuitData& circuit) {
    py::typing::Dict<py::str, py::bytearray> buffers;
    *new_column<std::uint32_t>(buffers, columns::num_qubits, 1) = circuit.num_qubits;
    write_gates(buffers, circuit.gates);
    write_parameter_group(buffers, circuit.parameters);
    return buffers;
}

void register_column_format(py::module_& module) {
    py::list table;
    for (const columns::Column& column : columns::kColumns) {
        table.append(py::make_tuple(column.name, columns::dtype_name(column.element)));
    }
    module.attr("FORMAT_VERSION") = columns::kFormatVersion;
    module.attr("COLUMNS") = py::tuple(table);
}

void register_column_buffers(py::module_& module) {
    def_guarded(module, "column_buffers", kConvertingCircuitArgument, &column_buffers,
                "The circuit's columns, each as a bytearray of its elements");
}

}  // namespace circuitcore
