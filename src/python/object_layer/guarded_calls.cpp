#include "python/object_layer/guarded_calls.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "python/object_layer/recursion_guard.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// Owned by the capsule that is the guarded function's `self`, so it lives exactly as long.
struct Guarded {
    PyMethodDef method{};
    std::string name;
    std::string doc;
    const char* where = nullptr;
    py::object function;  // pybind11's
    GuardedCall call = nullptr;
};

PyObject* call_guarded(PyObject* self, PyObject* const* arguments, Py_ssize_t count,
                       PyObject* keywords) {
    const auto* guarded = static_cast<const Guarded*>(PyCapsule_GetPointer(self, nullptr));
    try {
        const RecursionGuard guard(guarded->where);
        PyObject* result = guarded->call(guarded->function.ptr(), arguments,
                                         static_cast<std::size_t>(count), keywords);
        if (result == nullptr) {
            guard.raise_if_nested_call_refused();
        }
        return result;
    } catch (py::error_already_set& error) {
        error.restore();
        return nullptr;
    }
}

}  // namespace

void guard_calls(py::handle scope, const char* name, const char* where, GuardedCall call) {
    const bool is_class = PyType_Check(scope.ptr()) != 0;
    py::object found = is_class ? py::reinterpret_borrow<py::object>(PyDict_GetItemString(
                                      reinterpret_cast<PyTypeObject*>(scope.ptr())->tp_dict, name))
                                : py::getattr(scope, name, py::none());
    if (is_class && found && PyInstanceMethod_Check(found.ptr())) {
        found = py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(found.ptr()));
    }
    if (!found || !PyCFunction_Check(found.ptr())) {
        throw std::logic_error(std::string("guard_calls: not a pybind11 function: ") + name);
    }
    auto guarded = std::make_unique<Guarded>();
    guarded->name = name;
    guarded->doc = py::cast<std::string>(found.attr("__doc__"));
    guarded->where = where;
    guarded->function = found;
    guarded->call = call;
    guarded->method = {guarded->name.c_str(),
                       reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_guarded)),
                       METH_FASTCALL | METH_KEYWORDS, guarded->doc.c_str()};
    PyMethodDef* method = &guarded->method;
    py::capsule owner(guarded.get(), [](void* pointer) { delete static_cast<Guarded*>(pointer); });
    guarded.release();
    py::object module_name = found.attr("__module__");
    auto wrapper = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(method, owner.ptr(), module_name.ptr()));
    if (!wrapper) {
        throw py::error_already_set();
    }
    if (is_class) {
        wrapper = py::reinterpret_steal<py::object>(PyInstanceMethod_New(wrapper.ptr()));
        if (!wrapper) {
            throw py::error_already_set();
        }
    }
    py::setattr(scope, name, wrapper);
}

}  // namespace circuitcore
