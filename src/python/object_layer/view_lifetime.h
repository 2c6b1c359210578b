#pragma once

// Views of list elements (an instruction from `gates`, a parameter from `paras`) point into a
// vector's buffer, so a setter that replaces the vector must neither free nor reuse a buffer a
// view still points into. `replace_viewed_elements` swaps the new contents in and makes the
// old buffer the owner of every view still alive, so it lives until the last of them goes.
//
// Invariant, for every field a view can point into (`CircuitData::gates`,
// `ParameterVector::paras`, which say so): once the record has a Python object, only
// replace_viewed_elements replaces or resizes the field.
//
// `for_each_record_inside(element, visit)`, found beside the element's type, calls `visit`
// with every record stored in the element (the element itself first) that Python can view.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/object_layer/record_views.h"

namespace circuitcore {

template <typename Elements>
void replace_viewed_elements(Elements& field, Elements&& replacement) {
    using Element = typename Elements::value_type;
    std::vector<pybind11::object> views;  // held, so none can go away while they are linked
    for (const Element& element : field) {
        for_each_record_inside(element, [&views](const auto& record) {
            using Record = std::decay_t<decltype(record)>;
            if (pybind11::handle view = live_view(class_of<Record>(), &record)) {
                views.push_back(pybind11::reinterpret_borrow<pybind11::object>(view));
            }
        });
    }
    if (views.empty()) {
        field = std::move(replacement);
        return;
    }
    auto made = std::make_unique<Elements>();
    pybind11::capsule storage(made.get(),
                              [](void* pointer) { delete static_cast<Elements*>(pointer); });
    Elements* retired = made.release();
    // Nothing below allocates or throws: a failed write leaves the field as it was.
    retired->swap(field);
    field = std::move(replacement);
    for (const pybind11::object& view : views) {
        Py_SETREF(view_owner(view.ptr()), storage.inc_ref().ptr());
    }
}

}  // namespace circuitcore
