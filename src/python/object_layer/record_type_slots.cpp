#include "python/object_layer/record_type_slots.h"

#include <stdexcept>
#include <string>

#include "python/object_layer/record_views.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    const std::string message =
        py::detail::get_fully_qualified_tp_name(type) + ": No constructor defined!";
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return nullptr;
}

// The class of a record object is fixed. CPython lets `__class__` be assigned between classes
// of the same layout, and all four record classes (and their Python subclasses) share one:
// a view of a Parameter made a CircuitInstruction would read a Parameter as an instruction,
// and a view moved to a subclass would no longer be found in the table of live views, which
// matches classes exactly.
PyObject* get_class(PyObject* self, void*) {
    return Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(self)));
}

int refuse_class_assignment(PyObject* self, PyObject*, void*) {
    PyErr_Format(PyExc_TypeError, "%s objects do not support __class__ assignment",
                 Py_TYPE(self)->tp_name);
    return -1;
}

PyGetSetDef record_getset[] = {
    {"__class__", get_class, refuse_class_assignment, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A view owns nothing but its entry in the table of live views, its weak references and its
// owner, which goes last: its record lives inside the owner. Any other object is pybind11's
// own instance and takes pybind11's way.
void dealloc_record(PyObject* self) {
    PyObject* owner = view_owner(self);
    if (owner == nullptr) {
        py::detail::pybind11_object_dealloc(self);
        return;
    }
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    record_views::unlist_view(self);
    if (instance->weakrefs != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    if (instance->has_patients) {
        py::detail::clear_patients(self);
    }
    type->tp_free(self);
    Py_DECREF(type);
    Py_DECREF(owner);
}

}  // namespace

int visit_owner(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(view_owner(self));
    return 0;
}

void require_simple_layout(const std::type_info& record_type) {
    const py::detail::type_info* found = py::detail::get_type_info(record_type);
    if (found == nullptr || !found->simple_type ||
        py::detail::all_type_info(found->type).size() != 1 ||
        found->holder_size_in_ptrs > py::detail::instance_simple_holder_in_ptrs()) {
        throw std::logic_error("a record class without pybind11's simple layout");
    }
}

py::custom_type_setup record_type_slots(traverseproc traverse, inquiry clear) {
    return py::custom_type_setup([traverse, clear](PyHeapTypeObject* heap_type) {
        PyTypeObject* type = &heap_type->ht_type;
        if (type->tp_basicsize != kOwnerOffset || type->tp_getset != nullptr) {
            throw std::logic_error("a record class with an unexpected pybind11 type layout");
        }
        type->tp_basicsize += sizeof(PyObject*);
        type->tp_getset = record_getset;
        type->tp_new = refuse_new;
        type->tp_dealloc = dealloc_record;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = traverse;
        type->tp_clear = clear;
    });
}

}  // namespace circuitcore
