#include "core/snapshot/codec.h"

#include <bit>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace circuitcore::snapshot {

namespace {

static_assert(std::endian::native == std::endian::little, "columns are little-endian");

using namespace columns;

// The (offsets, data) pairs of the variable-length fields, and the flag columns.
struct RaggedIds {
    Id offsets;
    Id data;
};
constexpr RaggedIds kGateFields[] = {
    {name_offsets, name_data},           {matrix_offsets, matrix_data},
    {target_offsets, target_data},       {ctrl_offsets, ctrl_data},
    {param_name_offsets, param_name_data}, {param_values_offsets, param_values_data},
    {control_states_offsets, control_states_data},
};
constexpr RaggedIds kParaFields[] = {{paras_name_offsets, paras_name_data},
                                     {paras_values_offsets, paras_values_data}};
constexpr Id kFlags[] = {rotation, dagger, param_values_is_list, paras_values_is_list};

std::span<const double> values_of(const ParameterValues& values) {
    return values.is_list() ? values.list() : values.single_as_span();
}

// Data elements of one record's field: matrix entries are two float64 each.
std::size_t data_elements(const CircuitInstruction& gate, Id data) {
    switch (data) {
        case name_data:
            return gate.name.view().size();
        case matrix_data:
            return 2 * gate.matrix.size();
        case target_data:
            return gate.target.size();
        case ctrl_data:
            return gate.ctrl.size();
        case param_name_data:
            return gate.param.name.view().size();
        case param_values_data:
            return values_of(gate.param.values).size();
        default:
            return gate.control_states.view().size();
    }
}

class Writer {
public:
    explicit Writer(const std::array<std::byte*, kCount>& out) : at_(out) {}

    template <typename T>
    void put(Id id, T value) {
        std::memcpy(at_[id], &value, sizeof(T));
        at_[id] += sizeof(T);
    }
    void put_bytes(Id id, const void* source, std::size_t bytes) {
        if (bytes != 0) {
            std::memcpy(at_[id], source, bytes);
            at_[id] += bytes;
        }
    }
    // One record of a variable-length field: its data, then the offset where it ends.
    void put_record(RaggedIds field, const void* source, std::size_t count, std::size_t size) {
        put_bytes(field.data, source, count * size);
        ends_[field.offsets] += static_cast<std::int64_t>(count);
        put(field.offsets, ends_[field.offsets]);
    }
    void put_qubits(RaggedIds field, const QubitList& qubits) {
        for (std::uint32_t qubit : qubits) {
            put<std::int64_t>(field.data, qubit);
        }
        ends_[field.offsets] += static_cast<std::int64_t>(qubits.size());
        put(field.offsets, ends_[field.offsets]);
    }
    void put_text(RaggedIds field, const CompactString& text) {
        put_record(field, text.view().data(), text.view().size(), 1);
    }
    void put_parameter(RaggedIds name, RaggedIds values, Id is_list, const Parameter& parameter) {
        put_text(name, parameter.name);
        const std::span<const double> held = values_of(parameter.values);
        put_record(values, held.data(), held.size(), sizeof(double));
        put<std::uint8_t>(is_list, parameter.values.is_list());
    }

private:
    std::array<std::byte*, kCount> at_;
    std::array<std::int64_t, kCount> ends_{};
};

// ---- reading ----

std::size_t element_size(Id id, int version) { return element_bytes(element_in_version(id, version)); }

template <typename T>
T at(const ColumnView& view, std::size_t i) {
    T value;
    std::memcpy(&value, view.data + i * view.stride, sizeof(T));
    if (view.negated) {
        value = static_cast<T>(-value);
    }
    return value;
}

// A flag's byte, never negated: torch keeps a bool as it is.
unsigned flag_at(const ColumnView& view, std::size_t i) {
    return std::to_integer<unsigned>(view.data[i * view.stride]);
}

[[noreturn]] void refuse(Id id, const std::string& problem) {
    throw std::invalid_argument(std::string("column '") + kColumns[id].name + "' " + problem);
}

void expect_count(const ColumnViews& views, Id id, std::size_t expected, const char* reason) {
    if (views[id].count != expected) {
        refuse(id, "has " + std::to_string(views[id].count) + " elements, expected " +
                       std::to_string(expected) + " (" + reason + ")");
    }
}

void expect_flags(const ColumnViews& views, Id id) {
    for (std::size_t i = 0; i < views[id].count; ++i) {
        if (flag_at(views[id], i) > 1) {
            refuse(id, "holds " + std::to_string(flag_at(views[id], i)) + " at " +
                           std::to_string(i) + ", not a flag (0 or 1)");
        }
    }
}

void expect_offsets(const ColumnViews& views, Id id, std::size_t records, std::size_t entries) {
    expect_count(views, id, records + 1, "one more than the records");
    const ColumnView& offsets = views[id];
    if (at<std::int64_t>(offsets, 0) != 0) {
        refuse(id, "starts at " + std::to_string(at<std::int64_t>(offsets, 0)) + ", not 0");
    }
    std::int64_t previous = 0;
    for (std::size_t i = 1; i <= records; ++i) {
        const auto offset = at<std::int64_t>(offsets, i);
        if (offset < previous) {
            refuse(id, "decreases at " + std::to_string(i));
        }
        previous = offset;
    }
    if (static_cast<std::uint64_t>(previous) != entries) {
        refuse(id, "ends at " + std::to_string(previous) + ", not at the data's length " +
                       std::to_string(entries));
    }
}

struct Extent {
    std::size_t start;
    std::size_t size;
};

// Record `i` of an offsets column that passed expect_offsets.
Extent extent(const ColumnView& offsets, std::size_t i) {
    const auto start = static_cast<std::size_t>(at<std::int64_t>(offsets, i));
    return {start, static_cast<std::size_t>(at<std::int64_t>(offsets, i + 1)) - start};
}

void expect_single_values(const ColumnViews& views, Id offsets, Id is_list) {
    for (std::size_t i = 0; i < views[is_list].count; ++i) {
        const std::size_t size = extent(views[offsets], i).size;
        if (flag_at(views[is_list], i) == 0 && size != 1) {
            refuse(offsets, "gives record " + std::to_string(i) + " " + std::to_string(size) +
                                " values, but it holds a single value (is_list is 0)");
        }
    }
}

void expect_qubits(const ColumnViews& views, Id id) {
    for (std::size_t i = 0; i < views[id].count; ++i) {
        const auto qubit = at<std::int64_t>(views[id], i);
        if (qubit < 0 || qubit > std::numeric_limits<std::uint32_t>::max()) {
            refuse(id, "holds " + std::to_string(qubit) + " at " + std::to_string(i) +
                           ", not a qubit (0 to 4294967295)");
        }
    }
}

void check(const ColumnViews& views, int version) {
    for (const Column& column : kColumns) {
        if (!views[column.id].present) {
            refuse(column.id, "is missing");
        }
    }
    expect_count(views, num_qubits, 1, "one number");
    expect_count(views, parameters_number, 1, "one number");
    const std::size_t gates = views[rotation].count;
    expect_count(views, dagger, gates, "one per gate, as rotation");
    expect_count(views, param_values_is_list, gates, "one per gate, as rotation");
    for (Id flags : kFlags) {
        expect_flags(views, flags);
    }
    if (views[matrix_data].count % 2 != 0) {
        refuse(matrix_data, "holds an odd number of float64, not (real, imaginary) pairs");
    }
    for (RaggedIds field : kGateFields) {
        const std::size_t entries = views[field.data].count / (field.data == matrix_data ? 2 : 1);
        expect_offsets(views, field.offsets, gates, entries);
    }
    expect_single_values(views, param_values_offsets, param_values_is_list);
    const std::size_t paras = views[paras_values_is_list].count;
    for (RaggedIds field : kParaFields) {
        expect_offsets(views, field.offsets, paras, views[field.data].count);
    }
    expect_single_values(views, paras_values_offsets, paras_values_is_list);
    if (element_in_version(num_qubits, version) == Element::i64) {
        for (Id id : {num_qubits, target_data, ctrl_data}) {
            expect_qubits(views, id);
        }
    }
}

// Elements `start` to `start + size` of a column: in place when they lie there as an array
// of T, else gathered into `scratch`.
template <typename T>
std::span<const T> elements(const ColumnView& view, std::size_t start, std::size_t size,
                            std::vector<T>& scratch) {
    const std::byte* first = view.data + start * view.stride;
    if (view.stride == sizeof(T) && !view.negated &&
        reinterpret_cast<std::uintptr_t>(first) % alignof(T) == 0) {
        return {reinterpret_cast<const T*>(first), size};
    }
    scratch.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        scratch[i] = at<T>(view, start + i);
    }
    return scratch;
}

class Reader {
public:
    Reader(const ColumnViews& views, int version) : views_(views), version_(version) {}

    // The fields below start empty, as in a new record: most stay so, and are skipped.
    void text(RaggedIds field, std::size_t i, CompactString& text) {
        const Extent e = extent(views_[field.offsets], i);
        if (e.size != 0) {
            const std::span<const char> bytes = elements(views_[field.data], e.start, e.size, chars_);
            text = std::string_view(bytes.data(), bytes.size());
        }
    }
    void qubits(RaggedIds field, std::size_t i, QubitList& qubits) {
        const Extent e = extent(views_[field.offsets], i);
        if (e.size == 0) {
            return;
        }
        if (element_in_version(field.data, version_) == Element::u32) {
            qubits.assign_bytes(elements(views_[field.data], e.start, e.size, qubits_).data(), e.size);
            return;
        }
        qubits_.resize(e.size);
        for (std::size_t k = 0; k < e.size; ++k) {
            qubits_[k] = static_cast<std::uint32_t>(at<std::int64_t>(views_[field.data], e.start + k));
        }
        qubits.assign_bytes(qubits_.data(), e.size);
    }
    void matrix(std::size_t i, GateMatrix& matrix) {
        const Extent e = extent(views_[matrix_offsets], i);
        if (e.size != 0) {
            const std::span<const double> pairs =
                elements(views_[matrix_data], 2 * e.start, 2 * e.size, doubles_);
            matrix = std::span(reinterpret_cast<const std::complex<double>*>(pairs.data()), e.size);
        }
    }
    void parameter(RaggedIds name, RaggedIds values, Id is_list, std::size_t i,
                   Parameter& parameter) {
        text(name, i, parameter.name);
        const Extent e = extent(views_[values.offsets], i);
        if (flag_at(views_[is_list], i) == 0) {
            parameter.values = at<double>(views_[values.data], e.start);
        } else if (e.size != 0 || !parameter.values.is_list() || !parameter.values.list().empty()) {
            parameter.values.assign_list(elements(views_[values.data], e.start, e.size, doubles_));
        }  // else: a gate's parameter starts as the empty list
    }
    bool flag(Id id, std::size_t i) const { return flag_at(views_[id], i) != 0; }

private:
    const ColumnViews& views_;
    int version_;
    std::vector<char> chars_;
    std::vector<double> doubles_;
    std::vector<std::uint32_t> qubits_;
};

std::uint32_t read_qubit_count(const ColumnView& view, int version) {
    if (element_in_version(num_qubits, version) == Element::u32) {
        return at<std::uint32_t>(view, 0);
    }
    return static_cast<std::uint32_t>(at<std::int64_t>(view, 0));
}

}  // namespace

ColumnSizes column_sizes(const CircuitData& circuit) {
    ColumnSizes counts{};
    const std::size_t gates = circuit.gates.size();
    counts[num_qubits] = counts[parameters_number] = 1;
    counts[rotation] = counts[dagger] = counts[param_values_is_list] = gates;
    for (RaggedIds field : kGateFields) {
        counts[field.offsets] = gates + 1;
    }
    for (const CircuitInstruction& gate : circuit.gates) {
        for (RaggedIds field : kGateFields) {
            counts[field.data] += data_elements(gate, field.data);
        }
    }
    const ParameterVector& group = circuit.parameters;
    counts[parameters_name] = group.name.view().size();
    counts[paras_values_is_list] = group.paras.size();
    counts[paras_name_offsets] = counts[paras_values_offsets] = group.paras.size() + 1;
    for (const Parameter& parameter : group.paras) {
        counts[paras_name_data] += parameter.name.view().size();
        counts[paras_values_data] += values_of(parameter.values).size();
    }
    for (const Column& column : kColumns) {
        counts[column.id] *= element_bytes(column.element);
    }
    return counts;
}

void to_columns(const CircuitData& circuit, const std::array<std::byte*, kCount>& out) {
    Writer writer(out);
    writer.put<std::int64_t>(num_qubits, circuit.num_qubits);
    for (RaggedIds field : kGateFields) {
        writer.put<std::int64_t>(field.offsets, 0);
    }
    for (RaggedIds field : kParaFields) {
        writer.put<std::int64_t>(field.offsets, 0);
    }
    for (const CircuitInstruction& gate : circuit.gates) {
        writer.put_text(kGateFields[0], gate.name);
        writer.put_record(kGateFields[1], gate.matrix.data(), gate.matrix.size(),
                          sizeof(std::complex<double>));
        writer.put_qubits(kGateFields[2], gate.target);
        writer.put_qubits(kGateFields[3], gate.ctrl);
        writer.put_parameter(kGateFields[4], kGateFields[5], param_values_is_list, gate.param);
        writer.put<std::uint8_t>(rotation, gate.rotation);
        writer.put<std::uint8_t>(dagger, gate.dagger);
        writer.put_text(kGateFields[6], gate.control_states);
    }
    const ParameterVector& group = circuit.parameters;
    writer.put_bytes(parameters_name, group.name.view().data(), group.name.view().size());
    writer.put<std::int32_t>(parameters_number, group.number);
    for (const Parameter& parameter : group.paras) {
        writer.put_parameter(kParaFields[0], kParaFields[1], paras_values_is_list, parameter);
    }
}

CircuitData from_columns(const ColumnViews& views, int version) {
    check(views, version);
    Reader reader(views, version);
    CircuitData circuit;
    circuit.num_qubits = read_qubit_count(views[num_qubits], version);
    const std::size_t gates = views[rotation].count;
    circuit.gates.reserve(gates);
    for (std::size_t i = 0; i < gates; ++i) {
        CircuitInstruction& gate = circuit.gates.emplace_back();
        reader.text(kGateFields[0], i, gate.name);
        reader.matrix(i, gate.matrix);
        reader.qubits(kGateFields[2], i, gate.target);
        reader.qubits(kGateFields[3], i, gate.ctrl);
        reader.parameter(kGateFields[4], kGateFields[5], param_values_is_list, i, gate.param);
        gate.rotation = reader.flag(rotation, i);
        gate.dagger = reader.flag(dagger, i);
        reader.text(kGateFields[6], i, gate.control_states);
    }
    ParameterVector& group = circuit.parameters;
    std::vector<char> name;
    const std::span<const char> bytes =
        elements(views[parameters_name], 0, views[parameters_name].count, name);
    group.name = std::string_view(bytes.data(), bytes.size());
    group.number = at<std::int32_t>(views[parameters_number], 0);
    group.paras.resize(views[paras_values_is_list].count);
    for (std::size_t i = 0; i < group.paras.size(); ++i) {
        reader.parameter(kParaFields[0], kParaFields[1], paras_values_is_list, i, group.paras[i]);
    }
    return circuit;
}

}  // namespace circuitcore::snapshot
