/*
 * Carries OpenQASM input and errors between Python and the parser: it views the program's bytes
 * without copying them, builds the parse options and raises failures as the Python class it is
 * given. The error classes are put into slots by take_qasm_error_classes; while a slot is null,
 * raising falls back to ValueError.
 */
#include "bindings/convert/qasm_text.h"

namespace py = pybind11;

namespace circuitcore {

void raise_qasm_error(PyObject* error_class, const std::string& message, std::size_t line,
                      std::size_t column) {
    if (error_class == nullptr) {
        throw py::value_error(message);
    }
    const py::object none = py::none();
    // The instance is built here and set as the raised error itself, so whatever its constructor
    // stores for line and column is kept.
    py::object error = py::handle(error_class)(message, line == 0 ? none : py::int_(line),
                                               column == 0 ? none : py::int_(column));
    PyErr_SetObject(error_class, error.ptr());
    throw py::error_already_set();
}

std::string_view qasm_text_bytes(const py::object& text, PyObject* parse_error_class) {
    if (PyUnicode_Check(text.ptr())) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (data == nullptr) {
            // The encoding error is dropped first, so that only the parse error is raised.
            PyErr_Clear();
            raise_qasm_error(parse_error_class,
                             "the text holds a lone surrogate, which has no UTF-8 form");
        }
        return {data, static_cast<std::size_t>(size)};
    }
    if (PyBytes_Check(text.ptr())) {
        return {PyBytes_AS_STRING(text.ptr()),
                static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr()))};
    }
    throw py::type_error(std::string("the text must be str or bytes, not ") +
                         Py_TYPE(text.ptr())->tp_name);
}

qasm2::ParseOptions qasm_parse_options(bool skip_non_unitary,
                                       const std::vector<py::bytes>& include_path) {
    qasm2::ParseOptions options{skip_non_unitary, {}};
    for (const py::bytes& folder : include_path) options.include_path.emplace_back(folder);
    return options;
}

// Held for the process: no exit handler may touch Python.
void take_qasm_error_classes(std::initializer_list<std::pair<const py::type*, PyObject**>> slots) {
    // All classes are checked before any slot changes, so a refused class leaves the slots as they
    // were.
    for (const auto& [error_class, slot] : slots) {
        if (PyObject_IsSubclass(error_class->ptr(), PyExc_ValueError) != 1) {
            throw py::type_error("the error classes must derive from ValueError");
        }
    }
    for (const auto& [error_class, slot] : slots) {
        // The new reference is in the slot before the old one is released, so calling again
        // replaces a class without a leak.
        Py_XSETREF(*slot, Py_NewRef(error_class->ptr()));
    }
}

}  // namespace circuitcore
