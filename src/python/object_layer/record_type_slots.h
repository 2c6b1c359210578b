#pragma once

// Type slots the four record classes share, set up before each class is made ready.

#include <typeinfo>

#include "python/object_layer/pybind11_internals.h"

namespace circuitcore {

// Every record class refuses `Class.__new__(Class)` with the TypeError a call of the class
// gives: an object made that way would have no record behind it. The module's own
// instances never pass through `__new__`. It refuses `__class__` assignment with TypeError
// too (see record_type_slots.cpp).
//
// A record object has one field past pybind11's instance: the owner a view keeps alive (see
// record_views.h), null for an object that owns its record. The object releases it after
// everything else.
//
// Every record object also takes part in garbage collection, visiting its owner (the object
// the view was read from, or a stale view's detached storage), so that a cycle through a
// view can be collected. A record that holds Python objects itself passes a `traverse` that
// also calls `visit_owner`, and a `clear` that lets them go.
int visit_owner(PyObject* self, visitproc visit, void* arg);
pybind11::custom_type_setup record_type_slots(traverseproc traverse = visit_owner,
                                              inquiry clear = nullptr);

// Throws unless pybind11 gives objects of `record_type` the simple layout that record_of
// and the views rely on: one C++ type, a holder that fits beside its pointer.
void require_simple_layout(const std::type_info& record_type);

// The class of a record type, registered with the shared type slots.
template <typename Record>
pybind11::class_<Record> record_class(pybind11::module_& module, const char* name,
                                      traverseproc traverse = visit_owner,
                                      inquiry clear = nullptr) {
    pybind11::class_<Record> made(module, name, record_type_slots(traverse, clear));
    require_simple_layout(typeid(Record));
    return made;
}

// Where the owner field starts: the size pybind11 gives its instances, which the type setup
// checks before it adds the field.
constexpr Py_ssize_t kOwnerOffset = sizeof(pybind11::detail::instance);

// The owner field of a record object.
inline PyObject*& view_owner(PyObject* self) {
    return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + kOwnerOffset);
}

// The record behind a record object, or null when there is none. Valid for the simple
// layout only, which require_simple_layout checked for every record class.
template <typename Record>
Record* record_of(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    return static_cast<Record*>(instance->simple_value_holder[0]);
}

}  // namespace circuitcore
