#include <pybind11/typing.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "bindings/api/registrations.h"
#include "bindings/convert/casters.h"
#include "bindings/object_layer/guarded_calls.h"
#include "bindings/torch/tensor_bridge.h"
#include "core/snapshot/file.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux's, which C libraries before glibc 2.35 do not name
#endif

namespace py = pybind11;

namespace circuitcore {

namespace {

// Each column's dtype and bytes. A bytearray or bytes is allocated without running Python code
// (neither is tracked by the collector): the circuit is as measured when its columns are written.
py::typing::Dict<py::str, py::typing::Tuple<py::str, py::bytearray>> to_columns(
    const CircuitData& circuit) {
    const snapshot::ColumnSizes sizes = snapshot::column_sizes(circuit);
    py::typing::Dict<py::str, py::typing::Tuple<py::str, py::bytearray>> buffers;
    std::array<std::byte*, columns::kCount> out;
    for (const columns::Column& column : columns::kColumns) {
        auto buffer = py::reinterpret_steal<py::object>(PyByteArray_FromStringAndSize(
            nullptr, static_cast<Py_ssize_t>(sizes.bytes[column.id])));
        if (!buffer) {
            throw py::error_already_set();
        }
        out[column.id] = reinterpret_cast<std::byte*>(PyByteArray_AS_STRING(buffer.ptr()));
        buffers[column.name] = py::make_tuple(
            columns::type_of(columns::element_in_version(column.id, sizes.version)).dtype, buffer);
    }
    snapshot::to_columns(circuit, sizes, out);
    return buffers;
}

py::bytes save(const CircuitData& circuit) {
    const snapshot::FileLayout layout = snapshot::file_layout(circuit);
    auto file = py::reinterpret_steal<py::bytes>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(layout.bytes())));
    if (!file) {
        throw py::error_already_set();
    }
    snapshot::save(circuit, layout, reinterpret_cast<std::byte*>(PyBytes_AS_STRING(file.ptr())));
    return file;
}

// Every tensor's memory is taken and read in one pass that runs no Python code. The columns
// are of the current version, or of the one with int64 offsets when name_offsets is int64.
CircuitData from_columns(const py::tuple& tensors) {
    if (tensors.size() != columns::kCount) {
        throw py::value_error("expected one tensor or None per column");
    }
    PyObject* name_offsets = PyTuple_GET_ITEM(tensors.ptr(), columns::name_offsets);
    const bool wide = name_offsets != Py_None && read_tensor_memory(name_offsets).dtype == "int64";
    const int version = wide ? columns::kWideOffsetsVersion : columns::kFormatVersion;
    snapshot::ColumnViews views;
    for (const columns::Column& column : columns::kColumns) {
        PyObject* tensor = PyTuple_GET_ITEM(tensors.ptr(), column.id);
        if (tensor == Py_None) {
            continue;
        }
        const TensorMemory memory = read_tensor_memory(tensor);
        const std::string name = std::string("column '") + column.name + "' ";
        if (!memory.problem.empty()) {
            throw py::value_error(name + memory.problem);
        }
        const char* dtype = columns::type_of(columns::element_in_version(column.id, version)).dtype;
        if (memory.dtype != dtype) {
            throw py::value_error(name + "must have dtype torch." + dtype + ", not torch." +
                                  memory.dtype);
        }
        views[column.id] = {true, memory.data, memory.count, memory.stride, memory.negated};
    }
    return snapshot::from_columns(views, version);
}

// `read` of the bytes of `file`, held, and so neither resized nor freed, until it returns.
template <typename Read>
auto read_bytes(const py::buffer& file, Read read) {
    struct Held {
        Py_buffer view{};
        ~Held() { PyBuffer_Release(&view); }
    } held;
    if (PyObject_GetBuffer(file.ptr(), &held.view, PyBUF_SIMPLE) != 0) {
        throw py::error_already_set();
    }
    return read(std::span(static_cast<const std::byte*>(held.view.buf),
                          static_cast<std::size_t>(held.view.len)));
}

CircuitData load(const py::buffer& file) {
    return read_bytes(file, [](std::span<const std::byte> bytes) { return snapshot::load(bytes); });
}

// A file's memory map is read in, all its pages at once (the fast path, as MAP_POPULATE), only
// once its header holds: a file refused by its header has had no more than that read.
CircuitData load_mapped(const py::buffer& mapping) {
    return read_bytes(mapping, [](std::span<const std::byte> bytes) {
        const snapshot::CheckedHeader checked = snapshot::check_header(bytes);
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(bytes.data()) & ~(page - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
        // A kernel before 5.14 refuses the advice: the pages are then read in as they are read.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ);
        return snapshot::load(checked);
    });
}

}  // namespace

void register_snapshot(py::module_& module) {
    py::list table;
    for (const columns::Column& column : columns::kColumns) {
        table.append(py::make_tuple(column.name, columns::type_of(column.element).dtype));
    }
    module.attr("FORMAT_VERSION") = columns::kFormatVersion;
    module.attr("COLUMNS") = py::tuple(table);
    def_guarded(module, "to_columns", kConvertingCircuitArgument, &to_columns,
                "The circuit's columns, each as its dtype's name and a bytearray of its elements");
    def_guarded(module, "save", kConvertingCircuitArgument, &save,
                "The bytes of the circuit's file");
    // A column's tensor may be given by a conduit, and a file by a __buffer__ method: both
    // run Python code.
    def_guarded(module, "from_columns", Guard{"while reading columns"}, &from_columns,
                "A circuit rebuilt from its columns, plain tensors in the table's order");
    def_guarded(module, "load", Guard{"while reading a circuit file"}, &load,
                "A circuit rebuilt from the bytes of its file");
    def_guarded(module, "load_mapped", Guard{"while reading a circuit file"}, &load_mapped,
                "A circuit rebuilt from a file's memory map, read in once its header is checked");
}

}  // namespace circuitcore
