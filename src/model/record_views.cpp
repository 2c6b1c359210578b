#include "model/record_views.h"

#include <utility>

namespace py = pybind11;

namespace circuitcore::record_views {

const py::detail::type_info* registered(const std::type_info& type) {
    return py::detail::get_type_info(type);
}

void keep_alive(py::handle keeper, py::handle kept) {
    auto* instance = reinterpret_cast<py::detail::instance*>(keeper.ptr());
    auto& patients = py::detail::get_internals().patients;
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

py::handle view_of(void* address, const py::detail::type_info* type, py::handle owner) {
    if (py::handle live = py::detail::find_registered_python_instance(address, type)) {
        return live;
    }
    PyObject* allocated = type->type->tp_alloc(type->type, 0);
    if (allocated == nullptr) {
        throw py::error_already_set();
    }
    // Released on failure: with no value registered and nothing owned, releasing frees only
    // the object and whatever keep-alive it already holds.
    auto view = py::reinterpret_steal<py::object>(allocated);
    auto* instance = reinterpret_cast<py::detail::instance*>(allocated);
    // The records have no bases, so their layout is pybind11's simple one. Marked so before
    // anything can fail (a first look-up of the class may allocate): releasing the view, or
    // the collector visiting it, then finds an empty layout rather than a null pointer.
    instance->simple_layout = true;
    instance->allocate_layout();
    instance->owned = false;
    instance->get_value_and_holder().value_ptr() = address;
    keep_alive(view, owner);
    type->init_instance(instance, nullptr);  // registers the view
    return view.release();
}

}  // namespace circuitcore::record_views
