/*
 * Turns a circuit into Python byte objects, either one bytearray for each column or a single bytes
 * object with the whole file. Both paths measure the circuit first, allocate Python memory of that
 * size, and only then have the snapshot code write straight into it. Registration also publishes
 * the format version and the column table as module attributes.
 */
#include "python/to_columns.h"

#include <pybind11/typing.h>

#include "core/snapshot/file.h"
#include "python/casters.h"
#include "python/object_layer/guarded_calls.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// Allocating a bytearray or bytes runs no Python code (neither is tracked by the garbage
// collector), so the circuit is as it was measured when its columns are written.
py::typing::Dict<py::str, py::bytearray> to_columns(const CircuitData& circuit) {
    const snapshot::ColumnSizes sizes = snapshot::column_sizes(circuit);
    py::typing::Dict<py::str, py::bytearray> buffers;
    std::array<std::byte*, columns::kCount> out;
    for (const columns::Column& column : columns::kColumns) {
        auto buffer = py::reinterpret_steal<py::object>(
            PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(sizes[column.id])));
        // A null result comes with the Python error already set, so it is rethrown as it stands.
        if (!buffer) {
            throw py::error_already_set();
        }
        // The raw pointer outlives the local `buffer` because the dict entry stored next keeps the
        // bytearray alive.
        out[column.id] = reinterpret_cast<std::byte*>(PyByteArray_AS_STRING(buffer.ptr()));
        buffers[column.name] = buffer;
    }
    snapshot::to_columns(circuit, out);
    return buffers;
}

py::bytes save(const CircuitData& circuit) {
    const snapshot::FileLayout layout = snapshot::file_layout(circuit);
    auto file = py::reinterpret_steal<py::bytes>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(layout.bytes())));
    if (!file) {
        throw py::error_already_set();
    }
    // A bytes object may be written to only while it is new and nothing else refers to it, as
    // here.
    snapshot::save(circuit, layout, reinterpret_cast<std::byte*>(PyBytes_AS_STRING(file.ptr())));
    return file;
}

}  // namespace

void register_to_columns(py::module_& module) {
    py::list table;
    for (const columns::Column& column : columns::kColumns) {
        table.append(py::make_tuple(column.name, columns::type_of(column.element).dtype));
    }
    module.attr("FORMAT_VERSION") = columns::kFormatVersion;
    module.attr("COLUMNS") = py::tuple(table);
    def_guarded(module, "to_columns", kConvertingCircuitArgument, &to_columns,
                "The circuit's columns, each as a bytearray of its elements");
    def_guarded(module, "save", kConvertingCircuitArgument, &save,
                "The bytes of the circuit's file");
}

}  // namespace circuitcore
