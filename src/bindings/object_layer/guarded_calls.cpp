#include "bindings/object_layer/guarded_calls.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "bindings/object_layer/pybind11_internals.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// Python frames and CPython's count of nested C calls kept in reserve, for the hooks between
// two nested calls: CPython's own refusal past either limit would not pass the guard's mark.
constexpr int kPythonFramesReserve = 50;
constexpr int kCCallsReserve = 50;

// The lowest address this thread's stack may reach before a call is refused; 0 if unknown.
std::uintptr_t stack_limit() {
    std::uintptr_t limit = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
            // A quarter of the stack, at most 1 MiB, stays free: enough for what runs between
            // two checks (one level of Python code and the module's frames, larger under the
            // sanitizers) and for raising the error.
            const std::size_t reserve = std::min<std::size_t>(size / 4, std::size_t{1} << 20);
            limit = reinterpret_cast<std::uintptr_t>(low) + reserve;
        }
        pthread_attr_destroy(&attributes);
    }
    return limit;
}
thread_local const std::uintptr_t this_thread_stack_limit = stack_limit();

// The innermost open guard of this thread, and the shallowest depth at which a call failed for
// lack of room, itself or through a nested call. pybind11 retries a failed conversion (each
// overload, with and without implicit conversion), running the hook again: without the mark, a
// recursing hook would retry the failed level below at every level, twice the work per level.
// A call at or below the mark is refused at once; the mark goes when a guard above it begins a
// step, or when the outermost one closes.
thread_local RecursionGuard* innermost = nullptr;
constexpr int kNoMark = std::numeric_limits<int>::max();
thread_local int failed_depth = kNoMark;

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
        if ((property &&
             (made_by_pybind11(value.attr("fget")) || made_by_pybind11(value.attr("fset")))) ||
            (!property && made_by_pybind11(value) && !name.ends_with("._pybind11_conduit_v1_"))) {
            throw std::logic_error("registered without a guard: " + name);
        }
    }
}

}  // namespace

namespace {

bool room_left() {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const PyThreadState* thread = PyThreadState_Get();
    return here >= this_thread_stack_limit &&
           thread->py_recursion_remaining >= kPythonFramesReserve &&
           thread->c_recursion_remaining >= kCCallsReserve;
}

}  // namespace

RecursionGuard::RecursionGuard(const char* where)
    : where_(where), parent_(innermost), depth_(parent_ == nullptr ? 1 : parent_->depth_ + 1) {
    if (depth_ >= failed_depth || !room_left()) {
        fail_with_recursion_error();
    }
    innermost = this;
}

bool RecursionGuard::unguarded_call_allowed() { return innermost == nullptr && room_left(); }

RecursionGuard::~RecursionGuard() {
    innermost = parent_;
    if (parent_ == nullptr) {
        failed_depth = kNoMark;
    }
}

void RecursionGuard::read_stack_limit() { static_cast<void>(this_thread_stack_limit); }

void RecursionGuard::begin_step() {
    nested_call_refused_ = false;
    if (failed_depth > depth_) {
        failed_depth = kNoMark;
    }
}

void RecursionGuard::raise_if_nested_call_refused() const {
    if (nested_call_refused_) {
        PyErr_Clear();
        fail_with_recursion_error();
    }
}

void RecursionGuard::fail_with_recursion_error() const {
    // Only an open guard above clears the mark: the outermost one sets none, since nothing
    // would clear it when it fails before it opens.
    if (parent_ != nullptr) {
        failed_depth = std::min(failed_depth, depth_);
        parent_->nested_call_refused_ = true;
    }
    PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded %s", where_);
    throw py::error_already_set();
}

void RecursionGuard::rethrow() const {
    raise_if_nested_call_refused();
    throw;
}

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
        if (PyType_Check(item.ptr()) &&
            py::str(item.attr("__module__")).cast<std::string>() == name) {
            require_guarded_in(item, py::str(item.attr("__qualname__")).cast<std::string>() + ".");
        }
    }
}

}  // namespace circuitcore
