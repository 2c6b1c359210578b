#include "core/snapshot/codec.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <bit>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace circuitcore::snapshot {

namespace {

static_assert(std::endian::native == std::endian::little, "columns are little-endian");

using namespace columns;

// The variable-length fields, each as its offsets column and the data column the table lists
// right after it, and the flag columns.
struct RaggedIds {
    Id offsets;
    Id data = Id(offsets + 1);
};
constexpr RaggedIds kName{name_offsets}, kMatrix{matrix_offsets}, kTarget{target_offsets},
    kCtrl{ctrl_offsets}, kParamName{param_name_offsets}, kParamValues{param_values_offsets},
    kControlStates{control_states_offsets}, kParasName{paras_name_offsets},
    kParasValues{paras_values_offsets};
constexpr RaggedIds kGateFields[] = {kName,      kMatrix,      kTarget,       kCtrl,
                                     kParamName, kParamValues, kControlStates};
constexpr RaggedIds kParasFields[] = {kParasName, kParasValues};
constexpr Id kFlags[] = {rotation, dagger, param_values_is_list, paras_values_is_list};

// Walks a circuit's columns in order, in the dtypes of `version`: Writer<false> only counts
// their bytes, Writer<true> writes them, so the two always agree.
template <bool kWrite>
class Writer {
public:
    explicit Writer(int version, const std::array<std::byte*, kCount>& out = {})
        : out_(out), version_(version) {}

    void write(const CircuitData& circuit) {
        put<std::int64_t>(num_qubits, circuit.num_qubits);
        for (RaggedIds f : kGateFields) put_offset(f.offsets, 0);
        for (RaggedIds f : kParasFields) put_offset(f.offsets, 0);
        for (const CircuitInstruction& gate : circuit.gates) {
            record(kName, gate.name.data(), gate.name.size(), 1);
            record(kMatrix, gate.matrix.data(), gate.matrix.size(), sizeof(std::complex<double>));
            qubits(kTarget, gate.target);
            qubits(kCtrl, gate.ctrl);
            parameter(kParamName, kParamValues, param_values_is_list, gate.param);
            put<std::uint8_t>(rotation, gate.rotation);
            put<std::uint8_t>(dagger, gate.dagger);
            record(kControlStates, gate.control_states.data(), gate.control_states.size(), 1);
        }
        const ParameterVector& group = circuit.parameters;
        bytes(parameters_name, group.name.data(), group.name.size());
        put<std::int32_t>(parameters_number, group.number);
        for (const Parameter& para : group.paras) {
            parameter(kParasName, kParasValues, paras_values_is_list, para);
        }
    }
    ColumnSizes sizes() const { return {version_, done_}; }
    std::int64_t largest_offset() const { return *std::max_element(ends_.begin(), ends_.end()); }

private:
    template <typename T>
    void put(Id id, T value) {
        bytes(id, &value, sizeof(T));
    }
    void bytes(Id id, const void* source, std::size_t size) {
        if (kWrite && size != 0) {
            std::memcpy(out_[id] + done_[id], source, size);
        }
        done_[id] += size;
    }
    // One record of a variable-length field: its data, then the offset where it ends.
    void record(RaggedIds field, const void* source, std::size_t count, std::size_t size) {
        bytes(field.data, source, count * size);
        ends_[field.offsets] += static_cast<std::int64_t>(count);
        put_offset(field.offsets, ends_[field.offsets]);
    }
    void put_offset(Id id, std::int64_t offset) {
        version_ <= kWideOffsetsVersion ? put<std::int64_t>(id, offset)
                                        : put<std::int32_t>(id, static_cast<std::int32_t>(offset));
    }
    void qubits(RaggedIds field, const QubitList& qubits) {
        for (std::uint32_t qubit : qubits) {
            put<std::int64_t>(field.data, qubit);
        }
        record(field, nullptr, qubits.size(), 0);  // its data is put above
    }
    void parameter(RaggedIds name, RaggedIds values, Id is_list, const Parameter& parameter) {
        record(name, parameter.name.data(), parameter.name.size(), 1);
        const ParameterValues& held = parameter.values;
        const std::span<const double> list = held.is_list() ? held.list() : held.single_as_span();
        record(values, list.data(), list.size(), sizeof(double));
        put<std::uint8_t>(is_list, held.is_list());
    }

    std::array<std::byte*, kCount> out_;
    int version_;
    std::array<std::size_t, kCount> done_{};
    std::array<std::int64_t, kCount> ends_{};
};

// An allocation's failure, with what it was for: pybind11 raises MemoryError with the message.
class NoRoom : public std::bad_alloc {
public:
    explicit NoRoom(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

// The most bytes that records could be given: x86-64's 2^47-byte user address space (far less
// than a vector's max_size), and from 1 GiB of records on, which no scan takes long to reach,
// the machine's memory and swap: every record is written as it is built.
std::size_t allocatable_bytes(std::size_t needed) {
    constexpr std::size_t kAddressSpace = std::size_t{1} << 47;
    std::size_t limit = kAddressSpace;
    struct sysinfo info{};
    if (needed >= (std::size_t{1} << 30) && sysinfo(&info) == 0) {
        std::size_t memory = 0;
        if (!__builtin_mul_overflow(info.totalram + info.totalswap, info.mem_unit, &memory)) {
            limit = std::min(limit, memory);
        }
    }
    return limit;
}

// Whether every column lies as in a file of version 2 or 3: side by side, aligned, not negated.
// The reader is compiled for that case and the general one, each for both widths of offsets.
bool dense(const ColumnViews& views, int version) {
    return version >= kWideOffsetsVersion &&
           std::all_of(std::begin(kColumns), std::end(kColumns), [&](const Column& column) {
               const ColumnView& view = views[column.id];
               const std::size_t size = type_of(element_in_version(column.id, version)).bytes;
               return !view.negated && (view.count <= 1 || view.stride == size) &&
                      reinterpret_cast<std::uintptr_t>(view.data) % size == 0;
           });
}

struct Extent {
    std::size_t start, size;
};

template <bool kDense, typename Offset>
class Reader {
public:
    Reader(const ColumnViews& views, int version)
        : views_(views), wide_qubits_(element_in_version(target_data, version) == Element::i64) {}

    // Flattened, as gates_to_circuit_data's gate: every field's writer is inlined into a
    // record just made, whose fields are known to be empty.
    [[gnu::flatten]] CircuitData read() {
        check();
        CircuitData circuit;
        circuit.num_qubits = qubit(num_qubits, 0);
        const std::size_t gates = views_[rotation].count;
        circuit.gates.reserve(gates);
        for (std::size_t i = 0; i < gates; ++i) {
            CircuitInstruction& gate = circuit.gates.emplace_back();
            text(name_data, next(kName, i), gate.name);
            matrix(i, gate.matrix);
            qubits(kTarget, i, gate.target);
            qubits(kCtrl, i, gate.ctrl);
            parameter(kParamName, kParamValues, param_values_is_list, i, gate.param);
            gate.rotation = flag(rotation, i) != 0;
            gate.dagger = flag(dagger, i) != 0;
            text(control_states_data, next(kControlStates, i), gate.control_states);
        }
        ParameterVector& group = circuit.parameters;
        text(parameters_name, {0, views_[parameters_name].count}, group.name);
        group.number = at<std::int32_t>(parameters_number, 0);
        group.paras.resize(views_[paras_values_is_list].count);
        for (std::size_t i = 0; i < group.paras.size(); ++i) {
            parameter(kParasName, kParasValues, paras_values_is_list, i, group.paras[i]);
        }
        return circuit;
    }

private:
    template <typename T>
    T at(Id id, std::size_t i) const {
        const ColumnView& view = views_[id];
        T value;
        std::memcpy(&value, view.data + i * (kDense ? sizeof(T) : view.stride), sizeof(T));
        if (kDense || !view.negated) {
            return value;
        }
        if constexpr (std::is_integral_v<T>) {  // wraps at the minimum, as torch's neg does
            return static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(value));
        }
        return -value;
    }
    // An offset's bits, widened from its column's width: a negative one is huge.
    std::uint64_t offset(Id id, std::size_t i) const {
        return static_cast<std::uint64_t>(std::int64_t{at<Offset>(id, i)});
    }
    // A flag's byte, never negated: torch keeps a bool as it is.
    unsigned flag(Id id, std::size_t i) const {
        return std::to_integer<unsigned>(views_[id].data[i * (kDense ? 1 : views_[id].stride)]);
    }
    std::uint32_t qubit(Id id, std::size_t i) const {
        return kDense || wide_qubits_ ? static_cast<std::uint32_t>(at<std::int64_t>(id, i))
                                      : at<std::uint32_t>(id, i);
    }
    std::size_t entries(RaggedIds field) const {
        return views_[field.data].count / (field.data == matrix_data ? 2 : 1);
    }

    // Refuses column `id`, out of line: the reader is flattened, and a refusal is never its hot
    // path. Dense offsets, whose memory is as large as their counts say, are checked as next()
    // reads them, not scanned first; a fault met so runs the scans, to name the first of all.
    [[noreturn, gnu::noinline]] void fail(Id id, const std::string& problem) const {
        if (!std::exchange(scan_, true)) {
            check();
        }
        throw std::invalid_argument(std::string("column '") + kColumns[id].name + "' " + problem);
    }
    static std::string holds(std::int64_t value, std::size_t i, const char* instead) {
        return "holds " + std::to_string(value) + " at " + std::to_string(i) + ", not " + instead;
    }
    // Refuses column `id` for `problem(i)` at the first element i from `begin` whose `fault`
    // is not 0. The faults are ORed first, without a branch, so that the loop vectorises: only
    // a faulty column is scanned again.
    template <typename Fault, typename Problem>
    void expect_no_fault(Id id, std::size_t begin, std::size_t end, Fault fault,
                         Problem problem) const {
        std::uint64_t any = 0;
        for (std::size_t i = begin; i < end; ++i) {
            any |= fault(i);
        }
        for (std::size_t i = begin; any != 0 && i < end; ++i) {
            if (fault(i) != 0) {
                fail(id, problem(i));
            }
        }
    }
    void expect_count(Id id, std::size_t expected, const char* reason) const {
        if (views_[id].count != expected) {
            fail(id, "has " + std::to_string(views_[id].count) + " elements, expected " +
                         std::to_string(expected) + " (" + reason + ")");
        }
    }
    // Records that no allocation could hold are refused as the allocation would refuse them,
    // but before any contents are scanned: a stride-0 column has any length at no cost, and
    // scanning 2^32 elements took 19 s. With `contents`, once the offsets and single values
    // hold, what the records hold counts too: every data column is copied into them, through
    // scratch of at most its length when it is not read in place.
    void expect_allocatable(std::size_t gates, std::size_t paras, bool contents) const {
        std::size_t needed = 0;
        bool overflow = false;
        const auto add = [&](std::size_t count, std::size_t size) {
            std::size_t bytes = 0;
            overflow = overflow || __builtin_mul_overflow(count, size, &bytes) ||
                       __builtin_add_overflow(needed, bytes, &needed);
        };
        add(gates, sizeof(CircuitInstruction));
        add(paras, sizeof(Parameter));
        if (contents) {
            std::size_t largest_text = 0, largest_doubles = 0;
            for (Id id : {name_data, param_name_data, control_states_data, parameters_name,
                          paras_name_data}) {
                add(views_[id].count, sizeof(char));
                largest_text = std::max(largest_text, views_[id].count);
            }
            for (Id id : {matrix_data, param_values_data, paras_values_data}) {
                add(views_[id].count, sizeof(double));
                largest_doubles = std::max(largest_doubles, views_[id].count);
            }
            for (Id id : {target_data, ctrl_data}) add(views_[id].count, sizeof(std::uint32_t));
            if (!kDense) {
                add(largest_text, sizeof(char));
                add(largest_doubles, sizeof(double));
            }
        }
        if (overflow) needed = std::numeric_limits<std::size_t>::max();
        const std::size_t limit = allocatable_bytes(needed);
        if (needed > limit) {
            throw NoRoom("the columns hold " + std::to_string(gates) + " instructions and " +
                         std::to_string(paras) + " parameters, whose records need more than the " +
                         std::to_string(limit) + " bytes that can be allocated");
        }
    }
    void expect_offsets(Id id, std::size_t records, std::size_t entries) const {
        if (at<Offset>(id, 0) != 0) {
            fail(id, "starts at " + std::to_string(at<Offset>(id, 0)) + ", not 0");
        }
        // From 0, the first offset below 0 or below the one before is where they decrease.
        expect_no_fault(
            id, 1, scan_ ? records + 1 : 1,
            [&](std::size_t i) {
                return (offset(id, i) | (offset(id, i) - offset(id, i - 1))) >> 63;
            },
            [](std::size_t i) { return "decreases at " + std::to_string(i); });
        if (offset(id, records) != entries) {
            fail(id, "ends at " + std::to_string(at<Offset>(id, records)) +
                         ", not at the data's length " + std::to_string(entries));
        }
    }
    // After expect_offsets and the flags' check.
    void expect_single_values(Id offsets, Id is_list) const {
        const auto size = [&](std::size_t i) {
            return offset(offsets, i + 1) - offset(offsets, i);
        };
        expect_no_fault(
            offsets, 0, scan_ ? views_[is_list].count : 0,
            [&](std::size_t i) { return (size(i) ^ 1) & (std::uint64_t{flag(is_list, i)} - 1); },
            [&](std::size_t i) {
                return "gives record " + std::to_string(i) + " " + std::to_string(size(i)) +
                       " values, but it holds a single value (is_list is 0)";
            });
    }
    void check() const {
        for (const Column& column : kColumns) {
            if (!views_[column.id].present) fail(column.id, "is missing");
        }
        // Every length before any contents: no scan then runs past what all columns agree on.
        expect_count(num_qubits, 1, "one number");
        expect_count(parameters_number, 1, "one number");
        const std::size_t gates = views_[rotation].count;
        const std::size_t paras = views_[paras_values_is_list].count;
        expect_count(dagger, gates, "one per gate, as rotation");
        expect_count(param_values_is_list, gates, "one per gate, as rotation");
        const char* const one_more = "one more than the records";
        for (RaggedIds f : kGateFields) expect_count(f.offsets, gates + 1, one_more);
        for (RaggedIds f : kParasFields) expect_count(f.offsets, paras + 1, one_more);
        if (views_[matrix_data].count % 2 != 0) {
            fail(matrix_data, "holds an odd number of float64, not (real, imaginary) pairs");
        }
        expect_allocatable(gates, paras, false);
        for (Id id : kFlags) {
            expect_no_fault(
                id, 0, views_[id].count, [&](std::size_t i) { return flag(id, i) & ~1u; },
                [&](std::size_t i) { return holds(flag(id, i), i, "a flag (0 or 1)"); });
        }
        for (RaggedIds f : kGateFields) expect_offsets(f.offsets, gates, entries(f));
        expect_single_values(param_values_offsets, param_values_is_list);
        for (RaggedIds f : kParasFields) expect_offsets(f.offsets, paras, entries(f));
        expect_single_values(paras_values_offsets, paras_values_is_list);
        expect_allocatable(gates, paras, true);
        for (Id id : {num_qubits, target_data, ctrl_data}) {
            expect_no_fault(
                id, 0, wide_qubits_ ? views_[id].count : 0,
                [&](std::size_t i) { return at<std::uint64_t>(id, i) >> 32; },
                [&](std::size_t i) {
                    return holds(at<std::int64_t>(id, i), i, "a qubit (0 to 4294967295)");
                });
        }
    }

    // Record i of a field. Its extent is checked as it is read, scanned or not: a memory-mapped
    // file may be changed by another process meanwhile, and nothing outside its data is read.
    Extent next(RaggedIds field, std::size_t i) const {
        const std::uint64_t start = offset(field.offsets, i);
        const std::uint64_t end = offset(field.offsets, i + 1);
        if (start > end || end > entries(field)) {
            fail(field.offsets, "changed while it was read");
        }
        return {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
    }
    // Elements `start` to `start + size` of a column: in place when it is dense, else
    // gathered into `scratch`.
    template <typename T>
    std::span<const T> elements(Id id, std::size_t start, std::size_t size,
                                std::vector<T>& scratch) {
        if constexpr (kDense) {
            return {reinterpret_cast<const T*>(views_[id].data) + start, size};
        }
        scratch.resize(size);
        for (std::size_t k = 0; k < size; ++k) {
            scratch[k] = at<T>(id, start + k);
        }
        return scratch;
    }

    // The fields below start empty, as in a new record: most stay so, and are skipped.
    void text(Id data, Extent e, CompactString& text) {
        if (e.size != 0) {
            const std::span<const char> bytes = elements(data, e.start, e.size, chars_);
            text = std::string_view(bytes.data(), bytes.size());
        }
    }
    void qubits(RaggedIds field, std::size_t i, QubitList& qubits) {
        const Extent e = next(field, i);
        qubits.reserve(e.size);
        for (std::size_t k = e.start; k < e.start + e.size; ++k) {
            qubits.push_back(qubit(field.data, k));
        }
    }
    void matrix(std::size_t i, GateMatrix& matrix) {
        const Extent e = next(kMatrix, i);
        if (e.size != 0) {
            const std::span<const double> pairs =
                elements(matrix_data, 2 * e.start, 2 * e.size, doubles_);
            matrix = std::span(reinterpret_cast<const std::complex<double>*>(pairs.data()), e.size);
        }
    }
    void parameter(RaggedIds name, RaggedIds values, Id is_list, std::size_t i,
                   Parameter& parameter) {
        text(name.data, next(name, i), parameter.name);
        const Extent e = next(values, i);
        if (flag(is_list, i) == 0) {
            if (e.size != 1) {
                fail(values.offsets, "changed while it was read");
            }
            parameter.values = at<double>(values.data, e.start);
        } else if (e.size != 0 || !parameter.values.is_list() || !parameter.values.list().empty()) {
            parameter.values.assign_list(elements(values.data, e.start, e.size, doubles_));
        }  // else: a gate's parameter starts as the empty list
    }

    const ColumnViews views_;      // a copy: its fields stay in this object, read at one remove
    bool wide_qubits_;             // int64 qubit columns, since version 2
    mutable bool scan_ = !kDense;  // whether check() scans the offsets
    std::vector<char> chars_;
    std::vector<double> doubles_;
};

}  // namespace

ColumnSizes column_sizes(const CircuitData& circuit) {
    Writer<false> counter(kFormatVersion);
    counter.write(circuit);
    if (counter.largest_offset() > std::numeric_limits<std::int32_t>::max()) {
        counter = Writer<false>(kWideOffsetsVersion);
        counter.write(circuit);
    }
    return counter.sizes();
}

void to_columns(const CircuitData& circuit, const ColumnSizes& sizes,
                const std::array<std::byte*, kCount>& out) {
    Writer<true>(sizes.version, out).write(circuit);
}

CircuitData from_columns(const ColumnViews& views, int version) {
    const bool in_place = dense(views, version);
    if (element_in_version(name_offsets, version) == Element::i64) {
        return in_place ? Reader<true, std::int64_t>(views, version).read()
                        : Reader<false, std::int64_t>(views, version).read();
    }
    return in_place ? Reader<true, std::int32_t>(views, version).read()
                    : Reader<false, std::int32_t>(views, version).read();
}

}  // namespace circuitcore::snapshot
