#include "bindings/convert/value_lists.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "bindings/convert/readers.h"
#include "bindings/object_layer/object_access.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// The furthest failure in the innermost call on this thread, -1 for none.
thread_local Py_ssize_t failed_element = -1;

// A one-shot iterable's elements, read by the first overload for the second: raw references,
// released by no exit handler after the interpreter is gone. No Python code runs between the
// two overloads, so a hand-over is always taken within the same call.
PyObject* handed_source = nullptr;
PyObject* handed_elements = nullptr;

// An iterable that reading exhausts, as opposed to a sequence, set or dict view.
bool is_one_shot(PyObject* source) {
    return PySequence_Check(source) == 0 && PyIter_Check(source) != 0;
}

// The elements handed over for `source`, else read now; a hand-over for another is dropped.
py::tuple read_once(PyObject* source) {
    auto kept_source = py::reinterpret_steal<py::object>(std::exchange(handed_source, nullptr));
    auto kept = py::reinterpret_steal<py::tuple>(std::exchange(handed_elements, nullptr));
    if (kept && kept_source.ptr() == source) {
        return kept;
    }
    PyObject* elements = PySequence_Tuple(source);
    if (elements == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::tuple>(elements);
}

// `leaves_elements`: the overload is followed by another that is tried on the same argument.
template <typename Stored, typename Read>
bool load_list(PyObject* source, bool convert, Stored& stored, Read read, bool leaves_elements) {
    py::tuple elements;
    PyObject* read_from = source;
    if (is_one_shot(source) && object_layer::pybind11_takes_as_list(source)) {
        if (!convert) {
            return false;  // as pybind11's list conversion: only with implicit conversion
        }
        elements = read_once(source);
        read_from = elements.ptr();
    }
    Py_ssize_t failed_at = -1;
    if (read(read_from, convert, stored, failed_at)) {
        return true;
    }
    if (convert && failed_at > failed_element && PySequence_Check(read_from)) {
        failed_element = failed_at;
    }
    if (elements && leaves_elements) {
        Py_XDECREF(std::exchange(handed_source, Py_NewRef(source)));
        Py_XDECREF(std::exchange(handed_elements, elements.release().ptr()));
    }
    return false;
}

}  // namespace

PyObject* call_adding_note(PyObject* function, PyObject* const* arguments, std::size_t count,
                           PyObject* keywords) {
    const Py_ssize_t outer = std::exchange(failed_element, -1);
    PyObject* result = PyObject_Vectorcall(function, arguments, count, keywords);
    if (result == nullptr && failed_element >= 0 && PyErr_ExceptionMatches(PyExc_TypeError)) {
        char note[64];
        std::snprintf(note, sizeof note, "while binding element %zd", failed_element);
        add_note_to_raised_error(note);
    }
    failed_element = outer;
    return result;
}

bool load_argument(PyObject* source, bool convert, ValueList& list) {
    if (exact_list_or_tuple(source)) {
        const std::span<PyObject* const> items(
            PySequence_Fast_ITEMS(source),
            static_cast<std::size_t>(PySequence_Fast_GET_SIZE(source)));
        if (std::ranges::all_of(items, [](PyObject* item) { return PyFloat_CheckExact(item); })) {
            list.floats = items;
            return true;
        }
    }
    return load_list(source, convert, list.values, &read_numbers, true);
}

bool load_argument(PyObject* source, bool convert, BatchList& list) {
    return load_list(source, convert, list.batches, &read_number_lists, false);
}

}  // namespace circuitcore
