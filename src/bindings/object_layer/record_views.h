#pragma once

// How records are Python objects. A record stored inside another (an instruction in `gates`, a
// gate's `param`) reaches Python as a view that points at it and keeps its owner alive.
// pybind11's generic cast does the same, but mishandles running out of memory and spends most
// of its time in its instance registry and keep-alive map; a view here is listed in a table of
// live views, so it keeps its identity, and a failure raises MemoryError with nothing changed.
// Every other policy, and every argument conversion, stays pybind11's.

#include <pybind11/stl.h>

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "bindings/object_layer/pybind11_internals.h"
#include "bindings/object_layer/results.h"

namespace circuitcore {

// The type slots every record class shares: `Class.__new__(Class)` and `__class__` assignment
// raise TypeError, and one field past pybind11's instance holds the owner a view keeps alive
// (null for an object that owns its record). Records take part in garbage collection, so that
// a cycle through a view is collected; a record holding Python objects passes a `traverse` that
// also calls `visit_owner`, and a `clear` that lets them go.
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

// The class of a record type, looked up once: the classes live as long as the module, and the
// module supports one interpreter.
template <typename Record>
PyTypeObject* class_of() {
    static PyTypeObject* const type = pybind11::detail::get_type_info(typeid(Record))->type;
    return type;
}

// The live view of the record at `address`, borrowed, or a null handle.
pybind11::handle live_view(PyTypeObject* type, const void* address);

// A new reference to the view of the record at `address`: the live one if there is one,
// else a new view that keeps `owner` alive.
pybind11::handle find_or_make_view(PyTypeObject* type, void* address, pybind11::handle owner);

// Views of list elements point into a vector's buffer, which a setter replacing the vector
// must not free: `replace_viewed_elements` makes the old buffer the owner of every live view.
// Invariant, for every field a view can point into (`CircuitData::gates`,
// `ParameterVector::paras`, which say so): once the record has a Python object, only
// replace_viewed_elements replaces or resizes the field. The views looked for are those of
// every record inside an element (for_each_record_inside, core/records.h).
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

namespace pybind11::detail {

inline bool is_view_policy(return_value_policy policy, handle parent) {
    return policy == return_value_policy::reference_internal && parent;
}

template <typename Record>
struct record_view_caster : type_caster_base<Record> {
    using base = type_caster_base<Record>;

    // Only an object of the record's class (or a subclass). pybind11 would take the raw
    // pointer any other object's conduit (`_pybind11_conduit_v1_`) answers, which nothing keeps
    // alive while later conversions run Python code: it is refused like any unfit argument.
    bool load(handle source, bool convert) {
        return this->typeinfo != nullptr &&
               PyObject_TypeCheck(source.ptr(), this->typeinfo->type) &&
               base::load(source, convert);
    }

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
        return circuitcore::find_or_make_view(circuitcore::class_of<Record>(),
                                              const_cast<Record*>(source), parent);
    }
};

// A list of records reads as a new list of views, the class looked up once per list.
template <typename Records, typename Record>
struct record_view_list_caster : list_caster<Records, Record> {
    using base = list_caster<Records, Record>;

    template <typename Source>
    static handle cast(Source&& source, return_value_policy policy, handle parent) {
        if (!std::is_lvalue_reference_v<Source> || !is_view_policy(policy, parent)) {
            return base::cast(std::forward<Source>(source), policy, parent);
        }
        PyTypeObject* type = circuitcore::class_of<Record>();
        const circuitcore::GcPause pause;
        auto views = reinterpret_steal<object>(PyList_New(static_cast<Py_ssize_t>(source.size())));
        if (!views) {
            throw error_already_set();
        }
        PyObject** items = PySequence_Fast_ITEMS(views.ptr());
        for (const Record& record : source) {
            *items++ =
                circuitcore::find_or_make_view(type, const_cast<Record*>(&record), parent).ptr();
        }
        return views.release();
    }
};

}  // namespace pybind11::detail
