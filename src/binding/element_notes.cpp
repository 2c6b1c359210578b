#include "binding/element_notes.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "conversion/error_notes.h"

namespace circuitcore::element_notes {

namespace {

thread_local Py_ssize_t failed_element = -1;  // the furthest failure in the current call

PyCFunctionFastWithKeywords pybind11_dispatcher = nullptr;

// pybind11's dispatcher, then the note. Calls nest (a hook may bind another circuit), so each
// keeps its own record.
PyObject* dispatch_adding_note(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
    const Py_ssize_t outer = std::exchange(failed_element, -1);
    PyObject* result = pybind11_dispatcher(self, args, nargs, kwnames);
    if (result == nullptr && failed_element >= 0 && PyErr_ExceptionMatches(PyExc_TypeError)) {
        char note[64];
        std::snprintf(note, sizeof note, "while binding element %zd", failed_element);
        add_note_to_raised_error(note);
    }
    failed_element = outer;
    return result;
}

}  // namespace

void record_failure(Py_ssize_t index) {
    if (index > failed_element) {
        failed_element = index;
    }
}

void wrap_dispatcher(pybind11::handle owner, const char* method) {
    // A method in a class dict is an instancemethod around the function pybind11 made; the
    // function's method table is its own, so replacing its entry point changes nothing else.
    PyObject* wrapper =
        PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(owner.ptr())->tp_dict, method);
    if (wrapper == nullptr || !PyInstanceMethod_Check(wrapper)) {
        throw std::logic_error("element notes: not a pybind11 method");
    }
    auto* function = reinterpret_cast<PyCFunctionObject*>(PyInstanceMethod_GET_FUNCTION(wrapper));
    if (function->m_ml->ml_flags != (METH_FASTCALL | METH_KEYWORDS) ||
        pybind11_dispatcher != nullptr) {
        throw std::logic_error("element notes: unexpected dispatcher");
    }
    pybind11_dispatcher = reinterpret_cast<PyCFunctionFastWithKeywords>(
        reinterpret_cast<void (*)()>(function->m_ml->ml_meth));
    function->m_ml->ml_meth =
        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dispatch_adding_note));
}

}  // namespace circuitcore::element_notes
