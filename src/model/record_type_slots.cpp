/*
 * Builds the pybind11 type setup that makes a class refuse `__new__` and join garbage collection,
 * with the caller's traverse and clear in its slots.
 */
#include "model/record_type_slots.h"

#include <string>

namespace py = pybind11;

namespace circuitcore {

namespace {

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    const std::string message =
        py::detail::get_fully_qualified_tp_name(type) + ": No constructor defined!";
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return nullptr;
}

}  // namespace

// The objects that pybind11's keep-alive records hold on this object's behalf.
int visit_kept_alive(PyObject* self, visitproc visit, void* arg) {
    // An instance of a heap type holds a reference to its type, which the collector has to count.
    Py_VISIT(Py_TYPE(self));
    if (!reinterpret_cast<py::detail::instance*>(self)->has_patients) {
        return 0;
    }
    const auto& patients = py::detail::get_internals().patients;
    const auto found = patients.find(self);
    if (found != patients.end()) {
        for (PyObject* patient : found->second) {
            Py_VISIT(patient);
        }
    }
    return 0;
}

py::custom_type_setup record_type_slots(traverseproc traverse, inquiry clear) {
    // The slots are captured by value because pybind11 runs this later, while it creates the
    // class.
    return py::custom_type_setup([traverse, clear](PyHeapTypeObject* heap_type) {
        PyTypeObject* type = &heap_type->ht_type;
        type->tp_new = refuse_new;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = traverse;
        type->tp_clear = clear;
    });
}

}  // namespace circuitcore
