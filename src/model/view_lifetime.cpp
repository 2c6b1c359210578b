/*
 * Finds the live Python object for an address and type, and ties storage to a view.
 */
#include "model/view_lifetime.h"

#include "model/record_views.h"

namespace py = pybind11;

namespace circuitcore::view_lifetime {

py::handle live_view(const void* address, const std::type_info& type) {
    const py::detail::type_info* registered = py::detail::get_type_info(type);
    // An unregistered type has no views: a null handle, not an error.
    if (registered == nullptr) {
        return {};
    }
    return py::detail::get_object_handle(address, registered);
}

void keep_storage_alive(py::handle view, py::handle storage) {
    record_views::keep_alive(view, storage);
}

}  // namespace circuitcore::view_lifetime
