/*
 * Fills the type slots of the record classes: instance size, refused `__new__`, deallocation and
 * garbage collection. Each object carries an owner pointer just past pybind11's instance; whether
 * it is null decides how dealloc_record takes the object apart, and visit_kept_alive reports it to
 * the collector. This relies on pybind11's simple layout, which require_simple_layout checks on a
 * registered class.
 */
#include "pyobjects/record_type_slots.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "pyobjects/record_views.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    const std::string message =
        py::detail::get_fully_qualified_tp_name(type) + ": No constructor defined!";
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return nullptr;
}

// A view owns nothing but its entry in the table of live views, its weak references, its
// keep-alive records and its owner, which goes last: the view's record lives inside it.
// Everything else is pybind11's own instance and takes pybind11's way.
void dealloc_record(PyObject* self) {
    PyObject* owner = view_owner(self);
    if (owner == nullptr) {
        py::detail::pybind11_object_dealloc(self);
        return;
    }
    PyTypeObject* type = Py_TYPE(self);
    // Untracked first, so that a collection started by the steps below cannot traverse a
    // half-dismantled object.
    PyObject_GC_UnTrack(self);
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    // Before the weak references go: their callbacks can run Python code, which must not be handed
    // this dying view.
    record_views::unlist_view(self);
    if (instance->weakrefs != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    if (instance->has_patients) {
        py::detail::clear_patients(self);
    }
    // `type` and `owner` were read earlier because `self` is gone after this; the instance's
    // reference to its heap type is dropped by hand.
    type->tp_free(self);
    Py_DECREF(type);
    Py_DECREF(owner);
}

}  // namespace

int visit_kept_alive(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    // Py_VISIT skips a null owner.
    Py_VISIT(view_owner(self));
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
        // One pointer more than pybind11's instance, for the owner; tp_alloc zeroes it, so an
        // object starts without one.
        type->tp_basicsize = sizeof(py::detail::instance) + sizeof(PyObject*);
        type->tp_new = refuse_new;
        type->tp_dealloc = dealloc_record;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = traverse;
        type->tp_clear = clear;
    });
}

}  // namespace circuitcore
