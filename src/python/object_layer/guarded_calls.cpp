#include "python/object_layer/guarded_calls.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "python/object_layer/pybind11_internals.h"
#include "python/object_layer/recursion_guard.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// Owned by the capsule that is the guarded function's `self`, so it lives exactly as long.
struct Guarded {
    PyMethodDef method{};
    std::string name;
    std::string doc;
    Guard guard;
    py::object function;  // pybind11's
};

constexpr const char* kGuardedName = "circuitcore.guarded";

PyObject* call_guarded(PyObject* self, PyObject* const* arguments, Py_ssize_t count,
                       PyObject* keywords) {
    const auto* guarded = static_cast<const Guarded*>(PyCapsule_GetPointer(self, kGuardedName));
    try {
        const RecursionGuard guard(guarded->guard.where);
        PyObject* result = guarded->guard.call(guarded->function.ptr(), arguments,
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

PyObject* function_of(PyObject* attribute) {
    return PyInstanceMethod_Check(attribute) ? PyInstanceMethod_GET_FUNCTION(attribute) : attribute;
}

// The `self` of a builtin function `attribute` (or of the one it wraps), or null.
PyObject* self_of(py::handle attribute) {
    PyObject* function = function_of(attribute.ptr());
    return PyCFunction_Check(function) ? PyCFunction_GET_SELF(function) : nullptr;
}

bool made_by_pybind11(py::handle attribute) {
    PyObject* self = self_of(attribute);
    return self != nullptr && py::detail::function_record_ptr_from_PyObject(self) != nullptr;
}

// `function` as `scope` holds it: a method of a class as an instance method.
void set_function(py::handle scope, const char* name, py::object function) {
    if (PyType_Check(scope.ptr())) {
        function = py::reinterpret_steal<py::object>(PyInstanceMethod_New(function.ptr()));
        if (!function) {
            throw py::error_already_set();
        }
    }
    py::setattr(scope, name, function);
}

void require_guarded_in(py::handle scope, const std::string& where) {
    for (py::handle item : scope.attr("__dict__").attr("items")()) {
        const auto name = where + py::str(item[py::int_(0)]).cast<std::string>();
        py::object value = item[py::int_(1)];
        const bool property = PyObject_TypeCheck(value.ptr(), &PyProperty_Type) != 0;
        // pybind11's own interoperability method converts no argument that runs Python code.
        if ((property && (made_by_pybind11(value.attr("fget")) ||
                          made_by_pybind11(value.attr("fset")))) ||
            (!property && made_by_pybind11(value) && !name.ends_with("._pybind11_conduit_v1_"))) {
            throw std::logic_error("registered without a guard: " + name);
        }
    }
}

}  // namespace

py::object guarded(py::handle attribute, const Guard& guard) {
    if (!made_by_pybind11(attribute)) {
        throw std::logic_error("guarded: not a pybind11 function");
    }
    py::handle function = function_of(attribute.ptr());
    auto made = std::make_unique<Guarded>();
    made->name = py::str(function.attr("__name__"));
    made->doc = py::str(function.attr("__doc__"));
    made->guard = guard;
    made->function = py::reinterpret_borrow<py::object>(function);
    made->method = {made->name.c_str(),
                    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_guarded)),
                    METH_FASTCALL | METH_KEYWORDS, made->doc.c_str()};
    PyMethodDef* method = &made->method;
    py::capsule owner(made.get(), kGuardedName,
                      [](void* pointer) { delete static_cast<Guarded*>(pointer); });
    made.release();
    py::object module_name = function.attr("__module__");
    auto wrapper = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(method, owner.ptr(), module_name.ptr()));
    if (!wrapper) {
        throw py::error_already_set();
    }
    return wrapper;
}

void define_guarded(py::handle scope, const char* name, const Guard& guard,
                    const std::function<void()>& define) {
    PyObject* self = self_of(py::getattr(scope, name, py::none()));
    if (self != nullptr && PyCapsule_IsValid(self, kGuardedName)) {
        set_function(scope, name,
                     static_cast<Guarded*>(PyCapsule_GetPointer(self, kGuardedName))->function);
    }
    define();
    set_function(scope, name, guarded(py::getattr(scope, name), guard));
}

void require_guarded(py::module_& module) {
    const std::string name = py::str(module.attr("__name__"));
    require_guarded_in(module, name + ".");
    for (py::handle item : module.attr("__dict__").attr("values")()) {
        if (PyType_Check(item.ptr()) && py::str(item.attr("__module__")).cast<std::string>() == name) {
            require_guarded_in(item, py::str(item.attr("__qualname__")).cast<std::string>() + ".");
        }
    }
}

}  // namespace circuitcore
