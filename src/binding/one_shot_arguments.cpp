#include "binding/one_shot_arguments.h"

#include <utility>

namespace py = pybind11;

namespace circuitcore::one_shot_arguments {

namespace {

// Raw references, so nothing is released at exit after the interpreter is gone; `leave`
// and `take_elements` always come in pairs within one call, so they are empty by then.
struct LeftElements {
    PyObject* source = nullptr;
    PyObject* elements = nullptr;
};

LeftElements left;

}  // namespace

py::tuple take_elements(py::handle source) {
    auto kept_source = py::reinterpret_steal<py::object>(std::exchange(left.source, nullptr));
    auto kept = py::reinterpret_steal<py::tuple>(std::exchange(left.elements, nullptr));
    if (kept && kept_source.ptr() == source.ptr()) {
        return kept;
    }
    PyObject* elements = PySequence_Tuple(source.ptr());
    if (elements == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::tuple>(elements);
}

void leave(py::handle source, py::tuple elements) {
    Py_XDECREF(std::exchange(left.source, source.inc_ref().ptr()));
    Py_XDECREF(std::exchange(left.elements, elements.release().ptr()));
}

}  // namespace circuitcore::one_shot_arguments
