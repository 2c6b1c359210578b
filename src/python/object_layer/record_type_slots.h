#pragma once

#include <typeinfo>

#include "python/object_layer/pybind11_internals.h"

namespace circuitcore {

// The type slots every record class shares. `Class.__new__(Class)` and `__class__` assignment
// raise TypeError. A record object has one field past pybind11's instance, the owner a view
// keeps alive (record_views.h), null for an object that owns its record and released after
// everything else. Every record object takes part in garbage collection, visiting its owner,
// so that a cycle through a view can be collected; a record that holds Python objects itself
// passes a `traverse` that also calls `visit_owner`, and a `clear` that lets them go.
int visit_owner(PyObject* self, visitproc visit, void* arg);
pybind11::custom_type_setup record_type_slots(traverseproc traverse, inquiry clear);

// Throws unless objects of `record_type` have the simple layout that record_of and the views
// rely on: one C++ type, a holder that fits beside its pointer.
void require_simple_layout(const std::type_info& record_type);

template <typename Record>
pybind11::class_<Record> record_class(pybind11::module_& module, const char* name,
                                      traverseproc traverse = visit_owner,
                                      inquiry clear = nullptr) {
    pybind11::class_<Record> made(module, name, record_type_slots(traverse, clear));
    require_simple_layout(typeid(Record));
    return made;
}

// The owner field starts where pybind11's instance ends; the type setup checks that size.
constexpr Py_ssize_t kOwnerOffset = sizeof(pybind11::detail::instance);

inline PyObject*& view_owner(PyObject* self) {
    return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + kOwnerOffset);
}

// The record behind a record object, or null when there is none.
template <typename Record>
Record* record_of(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    return static_cast<Record*>(instance->simple_value_holder[0]);
}

}  // namespace circuitcore
