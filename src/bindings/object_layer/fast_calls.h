#pragma once

// A guarded function fronted by a fast path for the calls a training step makes every step: on
// a small circuit, pybind11's dispatch and the guard are a large share (about 900 instructions
// a call by callgrind: a count on 1e3 gates took 1.16x the bench's floor). The fast path takes only
// arguments whose reading runs no Python code, and only where a guard would let the call through,
// so it needs none; any other call goes to the guarded function, whose results, messages and notes
// stay the only ones.

#include <pybind11/pybind11.h>

#include <string>

#include "bindings/object_layer/guarded_calls.h"
#include "bindings/object_layer/record_views.h"

namespace circuitcore {

// The record an argument holds when it is exactly of the class of `Record`, else null.
template <typename Record>
Record* exact_record(PyObject* argument) {
    return Py_TYPE(argument) == class_of<Record>() ? record_of<Record>(argument) : nullptr;
}

// `Fast(arguments, count)` returns a new reference; null with an error set (or a C++ exception)
// when it fails, or null with none for a call it leaves to the guarded function. It must run
// no Python code.
template <PyObject* (*Fast)(PyObject* const* arguments, Py_ssize_t count)>
struct FastFront {
    static inline PyMethodDef method{};
    static inline std::string doc;

    static PyObject* call(PyObject* guarded, PyObject* const* arguments, Py_ssize_t count,
                          PyObject* keywords) {
        if (keywords == nullptr && RecursionGuard::unguarded_call_allowed()) {
            PyObject* result = nullptr;
            try {
                result = Fast(arguments, PyVectorcall_NARGS(count));
            } catch (...) {  // std::bad_alloc from a long name's copy, as pybind11 raises it
                pybind11::detail::try_translate_exceptions();
                return nullptr;
            }
            if (result != nullptr || PyErr_Occurred() != nullptr) {
                return result;
            }
        }
        return PyObject_Vectorcall(guarded, arguments, static_cast<std::size_t>(count), keywords);
    }

    // Puts the front in the place of `scope`'s function `name`, registered by def_guarded.
    static void install(pybind11::handle scope, const char* name) {
        pybind11::object attribute = scope.attr("__dict__")[name];
        pybind11::object guarded = pybind11::reinterpret_borrow<pybind11::object>(
            PyInstanceMethod_Check(attribute.ptr()) ? PyInstanceMethod_GET_FUNCTION(attribute.ptr())
                                                    : attribute.ptr());
        doc = pybind11::cast<std::string>(guarded.attr("__doc__"));
        method = {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call)),
                  METH_FASTCALL | METH_KEYWORDS, doc.c_str()};
        pybind11::object module_name = guarded.attr("__module__");
        auto front = pybind11::reinterpret_steal<pybind11::object>(
            PyCFunction_NewEx(&method, guarded.ptr(), module_name.ptr()));
        if (front && PyType_Check(scope.ptr())) {
            front =
                pybind11::reinterpret_steal<pybind11::object>(PyInstanceMethod_New(front.ptr()));
        }
        if (!front) {
            throw pybind11::error_already_set();
        }
        pybind11::setattr(scope, name, front);
    }
};

}  // namespace circuitcore
