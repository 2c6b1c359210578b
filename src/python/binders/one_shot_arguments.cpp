#include "python/binders/one_shot_arguments.h"

#include <utility>

namespace py = pybind11;

namespace circuitcore::one_shot_arguments {

namespace {

// Raw references, so nothing is released at exit after the interpreter is gone; a hand-over
// is always taken within the same call, so they are empty by then.
struct HandedOver {
    PyObject* source = nullptr;
    PyObject* elements = nullptr;
};

HandedOver handed_over;

}  // namespace

py::tuple read_once(py::handle source) {
    auto kept_source =
        py::reinterpret_steal<py::object>(std::exchange(handed_over.source, nullptr));
    auto kept = py::reinterpret_steal<py::tuple>(std::exchange(handed_over.elements, nullptr));
    if (kept && kept_source.ptr() == source.ptr()) {
        return kept;
    }
    PyObject* elements = PySequence_Tuple(source.ptr());
    if (elements == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::tuple>(elements);
}

void hand_to_next_overload(py::handle source, py::tuple elements) {
    Py_XDECREF(std::exchange(handed_over.source, source.inc_ref().ptr()));
    Py_XDECREF(std::exchange(handed_over.elements, elements.release().ptr()));
}

}  // namespace circuitcore::one_shot_arguments
