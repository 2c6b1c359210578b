#pragma once

// How a record stored inside another (an instruction in `gates`, a gate's `param`, ...)
// reaches Python: as a view, a Python object that points at the stored record and keeps its
// owner alive. pybind11's generic cast does the same, but fails badly when memory runs out
// (it dereferences a failed allocation, or leaves a keep-alive flag without its record); the
// casters below make views through `view_of`, which fails with MemoryError and changes
// nothing. Every other policy, and every argument conversion, stays pybind11's.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <typeinfo>
#include <vector>

namespace circuitcore::record_views {

// A new reference to the view of the record of type `type` at `address`: the live one if
// there is one, else a new view that keeps `owner` alive. Throws, with nothing changed, when
// memory runs out.
pybind11::handle view_of(void* address, const pybind11::detail::type_info* type,
                         pybind11::handle owner);

// The registered class of `type`; the records are registered before any view is made.
const pybind11::detail::type_info* registered(const std::type_info& type);

// Makes `keeper` hold a reference to `kept` until `keeper` is released, as pybind11's
// keep-alive does; throws, with nothing changed, when memory runs out.
void keep_alive(pybind11::handle keeper, pybind11::handle kept);

}  // namespace circuitcore::record_views

namespace pybind11::detail {

inline bool is_view_policy(return_value_policy policy, handle parent) {
    return policy == return_value_policy::reference_internal && parent;
}

template <typename Record>
struct record_view_caster : type_caster_base<Record> {
    using base = type_caster_base<Record>;

    static handle cast(const Record& source, return_value_policy policy, handle parent) {
        return cast(&source, policy, parent);
    }
    static handle cast(Record&& source, return_value_policy policy, handle parent) {
        return base::cast(std::move(source), policy, parent);
    }
    static handle cast(const Record* source, return_value_policy policy, handle parent) {
        if (source == nullptr || !is_view_policy(policy, parent)) {
            return base::cast(source, policy, parent);
        }
        return circuitcore::record_views::view_of(
            const_cast<Record*>(source), circuitcore::record_views::registered(typeid(Record)),
            parent);
    }
};

// A list of records reads as a new list of views, its class looked up once per list.
template <typename Record>
struct record_view_list_caster : list_caster<std::vector<Record>, Record> {
    using base = list_caster<std::vector<Record>, Record>;

    template <typename Records>
    static handle cast(Records&& source, return_value_policy policy, handle parent) {
        if (!std::is_lvalue_reference_v<Records> || !is_view_policy(policy, parent)) {
            return base::cast(std::forward<Records>(source), policy, parent);
        }
        const type_info* type = circuitcore::record_views::registered(typeid(Record));
        auto views = reinterpret_steal<object>(PyList_New(static_cast<Py_ssize_t>(source.size())));
        if (!views) {
            throw error_already_set();
        }
        Py_ssize_t index = 0;
        for (const Record& record : source) {
            handle view =
                circuitcore::record_views::view_of(const_cast<Record*>(&record), type, parent);
            PyList_SET_ITEM(views.ptr(), index++, view.ptr());
        }
        return views.release();
    }
};

}  // namespace pybind11::detail
