#include "model/record_views.h"

#include "model/record_type_slots.h"

namespace py = pybind11;

namespace circuitcore::record_views {

namespace {

// pybind11's internals live as long as the interpreter, and the module supports one.
py::detail::internals& internals() {
    static py::detail::internals& found = py::detail::get_internals();
    return found;
}

}  // namespace

RecordClass find_class(const std::type_info& record_type) {
    return {py::detail::get_type_info(record_type)->type, internals()};
}

void forget(py::detail::instance* view) {
    auto& instances = internals().registered_instances;
    const void* address = view->simple_value_holder[0];
    for (auto entry = instances.find(address); entry != instances.end() && entry->first == address;
         ++entry) {
        if (entry->second == view) {
            instances.erase(entry);
            return;
        }
    }
}

void keep_alive(py::handle keeper, py::handle kept) {
    auto* instance = reinterpret_cast<py::detail::instance*>(keeper.ptr());
    auto& patients = internals().patients;
    auto& held = patients[keeper.ptr()];  // if this throws, no entry was added
    try {
        held.push_back(kept.ptr());
    } catch (...) {
        if (held.empty()) {
            patients.erase(keeper.ptr());
        }
        throw;
    }
    // Set only once the record exists: pybind11 aborts on a flag without one.
    instance->has_patients = true;
    kept.inc_ref();
}

py::handle live_view(const RecordClass& record_class, const void* address) {
    const auto& instances = record_class.internals.registered_instances;
    // Entries of one address are adjacent. A record's first field sits at the record's own
    // address: only the type tells their views apart.
    for (auto live = instances.find(address); live != instances.end() && live->first == address;
         ++live) {
        if (Py_TYPE(live->second) == record_class.type) {
            return reinterpret_cast<PyObject*>(live->second);
        }
    }
    return {};
}

py::handle view_of(const RecordClass& record_class, void* address, py::handle owner) {
    if (py::handle live = live_view(record_class, address)) {
        return live.inc_ref();
    }
    auto& instances = record_class.internals.registered_instances;
    PyObject* allocated = record_class.type->tp_alloc(record_class.type, 0);
    if (allocated == nullptr) {
        throw py::error_already_set();
    }
    // The simple layout of pybind11's instance, filled in as pybind11 fills it for a
    // reference: no holder, not owned. Released on failure, the view frees only itself.
    auto view = py::reinterpret_steal<py::object>(allocated);
    auto* instance = reinterpret_cast<py::detail::instance*>(allocated);
    instance->simple_layout = true;
    instance->simple_value_holder[0] = address;
    instance->owned = false;
    instances.emplace(address, instance);
    instance->simple_instance_registered = true;
    view_owner(allocated) = owner.inc_ref().ptr();
    return view.release();
}

}  // namespace circuitcore::record_views
