#pragma once

// Python views of list elements (an instruction from `gates`, a parameter from `paras`)
// point straight into a vector's buffer. A setter that replaces such a vector must not
// free a buffer a view still points into, nor reuse it for the new contents: a stale
// view would then read freed memory or write into the new list. `replace_viewed_elements`
// swaps the new contents in and hands the old buffer to the views still alive: each one's
// owner field then holds the detached storage instead of the object it was read from, so
// the storage lives until the last of them is gone. Without live views it is freed on the
// spot.
//
// Invariant, for every field a view can point into (`CircuitData::gates`,
// `ParameterVector::paras`): once the record has a Python object, only
// replace_viewed_elements replaces or resizes the field. The fields say so where they are
// declared.
//
// `for_each_record_inside(element, visit)`, found beside the element's type, calls `visit`
// with every record stored in the element (the element itself first) that Python can hold a
// view of.

#include <type_traits>
#include <utility>
#include <vector>

#include "python/object_layer/record_type_slots.h"
#include "python/object_layer/record_views.h"

namespace circuitcore {

template <typename Elements>
void replace_viewed_elements(Elements& field, Elements&& replacement) {
    using Element = typename Elements::value_type;
    std::vector<pybind11::object> views;  // held, so none can go away while they are linked
    for (const Element& element : field) {
        for_each_record_inside(element, [&views](const auto& record) {
            using Record = std::decay_t<decltype(record)>;
            if (pybind11::handle view =
                    record_views::live_view(record_views::class_of<Record>(), &record)) {
                views.push_back(pybind11::reinterpret_borrow<pybind11::object>(view));
            }
        });
    }
    if (views.empty()) {
        field = std::move(replacement);
        return;
    }
    auto* retired = new Elements();
    pybind11::capsule storage;
    try {
        storage = pybind11::capsule(retired,
                                    [](void* pointer) { delete static_cast<Elements*>(pointer); });
    } catch (...) {
        delete retired;
        throw;
    }
    // Nothing below allocates or throws: a write that fails, fails above with the field as
    // it was.
    retired->swap(field);
    field = std::move(replacement);
    for (const pybind11::object& view : views) {
        Py_SETREF(view_owner(view.ptr()), storage.inc_ref().ptr());
    }
}

}  // namespace circuitcore
