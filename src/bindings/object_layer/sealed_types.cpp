/*
 * Installs the slots that keep Python from creating or retyping objects of a class. While pybind11
 * sets up the heap type, the setup callback passes it to seal(), which plugs in a tp_new that
 * raises and a `__class__` attribute that can still be read but not assigned.
 */
#include "bindings/object_layer/sealed_types.h"

#include <stdexcept>

namespace py = pybind11;

namespace circuitcore {

namespace {

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyErr_Format(PyExc_TypeError, "%s: No constructor defined!",
                 py::detail::get_fully_qualified_tp_name(type).c_str());
    return nullptr;
}

PyObject* get_class(PyObject* self, void*) {
    return Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(self)));
}

int refuse_class_assignment(PyObject* self, PyObject*, void*) {
    PyErr_Format(PyExc_TypeError, "%s objects do not support __class__ assignment",
                 Py_TYPE(self)->tp_name);
    return -1;
}

PyGetSetDef sealed_getset[] = {
    {"__class__", get_class, refuse_class_assignment, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void seal(PyTypeObject* type) {
    // The slot holds a single table, so the assignment below would silently drop the attributes of
    // one already there.
    if (type->tp_getset != nullptr) {
        throw std::logic_error("a sealed class with a getset of its own");
    }
    type->tp_getset = sealed_getset;
    type->tp_new = refuse_new;
}

py::custom_type_setup sealed_type() {
    return py::custom_type_setup([](PyHeapTypeObject* heap_type) { seal(&heap_type->ht_type); });
}

}  // namespace circuitcore
