/*
 * Puts pybind11 functions behind plain C functions that run each call under a RecursionGuard.
 * `guarded` stores the function and its Guard in a heap record owned by a capsule; the capsule
 * becomes the new function's `self`, through which `call_guarded` finds the record again.
 * `guard_attribute` and `unguard` swap the wrapper in and out on a module or class.
 * `require_guarded` throws std::logic_error on meeting a raw pybind11 callable, so the module
 * bodies call it after their registrations.
 */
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
    // Python keeps a pointer to this definition, which in turn points into `name` and `doc`, so
    // the record must not move, nor the strings change, while the wrapper lives.
    PyMethodDef method{};
    std::string name;
    std::string doc;
    Guard guard;
    py::object function;  // pybind11's
};

// Doubles as a type tag: `guarded_behind` accepts a capsule only if it carries this name.
constexpr const char* kGuardedName = "circuitcore.guarded";

// Fastcall convention: `count` covers the positional arguments only; keyword values follow them in
// `arguments`, and `keywords` is the tuple of their names or null.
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
        // The interpreter calls this as a C function, so a Python error caught as a C++ exception
        // becomes the current error again, signalled by null.
        error.restore();
        return nullptr;
    }
}

// The Guarded behind a function `guarded` made, or null.
const Guarded* guarded_behind(PyObject* function) {
    if (function == nullptr || !PyCFunction_Check(function)) {
        return nullptr;
    }
    PyObject* self = PyCFunction_GET_SELF(function);
    if (self == nullptr || !PyCapsule_IsValid(self, kGuardedName)) {
        return nullptr;
    }
    return static_cast<const Guarded*>(PyCapsule_GetPointer(self, kGuardedName));
}

// pybind11 keeps its function record as the C function's `self`. A wrapper made here has a Guarded
// capsule there instead, which is how the two are told apart.
bool made_by_pybind11(PyObject* function) {
    if (function == nullptr || !PyCFunction_Check(function)) {
        return false;
    }
    PyObject* self = PyCFunction_GET_SELF(function);
    return self != nullptr && py::detail::function_record_ptr_from_PyObject(self) != nullptr;
}

// Returns a borrowed reference, and passes null or anything but an instance method through
// unchanged.
PyObject* function_of(PyObject* attribute) {
    return attribute != nullptr && PyInstanceMethod_Check(attribute)
               ? PyInstanceMethod_GET_FUNCTION(attribute)
               : attribute;
}

// pybind11's own interoperability method converts no argument that runs Python code.
bool needs_no_guard(const char* name) { return std::string(name) == "_pybind11_conduit_v1_"; }

void require_guarded_in(py::handle scope, const std::string& where) {
    for (auto [key, value] : py::reinterpret_borrow<py::dict>(scope.attr("__dict__"))) {
        const std::string name = py::str(key);
        PyObject* found = value.ptr();
        if (PyObject_TypeCheck(found, &PyProperty_Type)) {
            for (const char* accessor : {"fget", "fset"}) {
                if (made_by_pybind11(function_of(py::getattr(value, accessor).ptr()))) {
                    throw std::logic_error("unguarded " + std::string(accessor) + " of " + where +
                                           name);
                }
            }
        } else if (made_by_pybind11(function_of(found)) && !needs_no_guard(name.c_str())) {
            throw std::logic_error("unguarded callable " + where + name);
        }
    }
}

}  // namespace

py::object guarded(py::handle attribute, const Guard& guard) {
    py::handle function = function_of(attribute.ptr());
    // An already guarded function fails this test too, so guards cannot be stacked.
    if (!made_by_pybind11(function.ptr())) {
        throw std::logic_error("guarded: not a pybind11 function: " +
                               py::repr(function).cast<std::string>());
    }
    auto made = std::make_unique<Guarded>();
    made->name = py::str(function.attr("__name__"));
    made->doc = py::str(function.attr("__doc__"));
    made->guard = guard;
    made->function = py::reinterpret_borrow<py::object>(function);
    // Filled in only once the strings have their final place in the record, since it stores their
    // addresses.
    made->method = {made->name.c_str(),
                    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_guarded)),
                    METH_FASTCALL | METH_KEYWORDS, made->doc.c_str()};
    PyMethodDef* method = &made->method;
    py::capsule owner(made.get(), kGuardedName,
                      [](void* pointer) { delete static_cast<Guarded*>(pointer); });
    // Ownership passes to the capsule only once it exists; had its construction thrown, `made`
    // would still free the record.
    made.release();
    py::object module_name = function.attr("__module__");
    auto wrapper = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(method, owner.ptr(), module_name.ptr()));
    if (!wrapper) {
        throw py::error_already_set();
    }
    return wrapper;
}

namespace {

// `function` as `scope` holds it: a method of a class as an instance method.
void set_function(py::handle scope, const char* name, py::object function) {
    // A bare C function does not bind to an instance on lookup, so a method stored without this
    // wrapper would be called without its `self`.
    if (PyType_Check(scope.ptr())) {
        function = py::reinterpret_steal<py::object>(PyInstanceMethod_New(function.ptr()));
        if (!function) {
            throw py::error_already_set();
        }
    }
    py::setattr(scope, name, function);
}

}  // namespace

void unguard(py::handle scope, const char* name) {
    py::object found = py::getattr(scope, name, py::none());
    // An absent name or an unguarded function is left alone. `found` keeps the wrapper, and with
    // it the record, alive while the attribute is replaced.
    if (const Guarded* guarded = guarded_behind(function_of(found.ptr()))) {
        set_function(scope, name, guarded->function);
    }
}

// To change the guard of a guarded function, call `unguard` first; otherwise `guarded` throws.
void guard_attribute(py::handle scope, const char* name, const Guard& guard) {
    py::object found = py::getattr(scope, name);
    set_function(scope, name, guarded(found, guard));
}

void require_guarded(py::module_& module) {
    const std::string module_name = py::str(module.attr("__name__"));
    require_guarded_in(module, module_name + ".");
    for (auto item : module.attr("__dict__").cast<py::dict>()) {
        // Types the module merely holds, defined under another module's name, are passed over.
        if (PyType_Check(item.second.ptr()) &&
            py::str(item.second.attr("__module__")).cast<std::string>() == module_name) {
            require_guarded_in(item.second,
                               module_name + "." + py::str(item.first).cast<std::string>() + ".");
        }
    }
}

}  // namespace circuitcore
