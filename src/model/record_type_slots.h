#pragma once

// Type slots the four record classes share, set up before each class is made ready.

#include <pybind11/pybind11.h>

namespace circuitcore {

// Every record class refuses `Class.__new__(Class)` with the TypeError a call of the class
// gives: an object made that way would have no record behind it. The module's own
// instances never pass through `__new__`.
//
// Every record object also takes part in garbage collection, visiting the objects pybind11
// keeps alive for it (a view's owner, a stale view's detached storage), so that a cycle
// through a view can be collected. A record that holds Python objects itself passes a
// `traverse` that also calls `visit_kept_alive`, and a `clear` that lets them go.
int visit_kept_alive(PyObject* self, visitproc visit, void* arg);
pybind11::custom_type_setup record_type_slots(traverseproc traverse = visit_kept_alive,
                                              inquiry clear = nullptr);

// The record behind a record object, or null when there is none.
template <typename Record>
Record* record_of(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    return static_cast<Record*>(instance->get_value_and_holder().value_ptr());
}

}  // namespace circuitcore
