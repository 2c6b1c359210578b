#pragma once

// Type slots the four record classes share, set up before each class is made ready.

#include <pybind11/pybind11.h>

namespace circuitcore {

// Every record class refuses `Class.__new__(Class)` with the TypeError a call of the class
// gives: an object made that way would have no record behind it. The module's own
// instances never pass through `__new__`.
//
// A record object has one slot past pybind11's instance: the owner a view keeps alive (see
// record_views.h), null for an object that owns its record. The object releases it after
// everything else.
//
// Every record object also takes part in garbage collection, visiting its owner and the
// objects pybind11's keep-alive records hold for it (a stale view's detached storage), so
// that a cycle through a view can be collected. A record that holds Python objects itself
// passes a `traverse` that also calls `visit_kept_alive`, and a `clear` that lets them go.
int visit_kept_alive(PyObject* self, visitproc visit, void* arg);
pybind11::custom_type_setup record_type_slots(traverseproc traverse = visit_kept_alive,
                                              inquiry clear = nullptr);

// The owner slot of a record object.
inline PyObject*& view_owner(PyObject* self) {
    return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) +
                                         sizeof(pybind11::detail::instance));
}

// The record behind a record object, or null when there is none. The records have no
// bases, so their layout is pybind11's simple one.
template <typename Record>
Record* record_of(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    return static_cast<Record*>(instance->simple_value_holder[0]);
}

}  // namespace circuitcore
