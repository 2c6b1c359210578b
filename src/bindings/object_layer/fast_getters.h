#pragma once

// A record's read-write attributes, registered as pybind11's def_readwrite and def_property do,
// with a getter that skips pybind11's call machinery (the cost of a simulator walking its gates)
// but converts with pybind11's own caster and policy, a text as a shared str (results.h). Any
// other call goes to pybind11's getter; that getter and the setter are guarded.

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "bindings/object_layer/guarded_calls.h"
#include "bindings/object_layer/pybind11_internals.h"
#include "bindings/object_layer/record_views.h"
#include "bindings/object_layer/results.h"

namespace circuitcore {

template <typename Record, auto Getter>
struct FastGetter {
    static inline PyTypeObject* type = nullptr;
    static inline std::string doc;
    static inline PyMethodDef method{};

    using Result = decltype(std::invoke(Getter, std::declval<const Record&>()));
    using Caster = pybind11::detail::make_caster<Result>;

    // A fast call, not METH_O: CPython renders a METH_O function's signature itself, and
    // the rendered one must stay pybind11's, taken from the docstring.
    static PyObject* get(PyObject* fallback, PyObject* const* arguments, Py_ssize_t count) {
        PyObject* self = count == 1 ? arguments[0] : nullptr;
        const Record* record =
            self != nullptr && Py_TYPE(self) == type ? record_of<Record>(self) : nullptr;
        if (record == nullptr) {
            return PyObject_Vectorcall(fallback, arguments, static_cast<std::size_t>(count),
                                       nullptr);
        }
        if constexpr (std::is_convertible_v<const Result&, std::string_view>) {
            return text_to_str(std::invoke(Getter, *record));  // null with the error set
        } else {
            try {
                return Caster::cast(std::invoke(Getter, *record),
                                    pybind11::return_value_policy::reference_internal, self)
                    .ptr();
            } catch (...) {
                pybind11::detail::try_translate_exceptions();
                return nullptr;
            }
        }
    }

    static void install(pybind11::handle record_class, const char* name) {
        pybind11::object property = record_class.attr("__dict__")[name];
        pybind11::object slow = property.attr("fget");
        type = reinterpret_cast<PyTypeObject*>(record_class.ptr());
        doc = pybind11::cast<std::string>(slow.attr("__doc__"));
        method = {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&get)),
                  METH_FASTCALL, doc.c_str()};
        pybind11::object fallback = guarded(slow, Guard{"while reading an attribute"});
        auto fast =
            pybind11::reinterpret_steal<pybind11::object>(PyCFunction_New(&method, fallback.ptr()));
        if (!fast) {
            throw pybind11::error_already_set();
        }
        record_class.attr(name) = pybind11::reinterpret_borrow<pybind11::object>(
            reinterpret_cast<PyObject*>(&PyProperty_Type))(
            fast, guarded(property.attr("fset"), Guard{"while setting an attribute"}),
            property.attr("fdel"), property.attr("__doc__"));
    }
};

// An attribute over the field `Field` (a pointer to a data member).
template <auto Field, typename Record>
void def_field(pybind11::class_<Record>& record_class, const char* name) {
    record_class.def_readwrite(name, Field);
    FastGetter<Record, Field>::install(record_class, name);
}

// An attribute read by `Getter` and written by `Setter` (functions or member functions).
template <auto Getter, auto Setter, typename Record>
void def_computed(pybind11::class_<Record>& record_class, const char* name) {
    record_class.def_property(name, Getter, Setter,
                              pybind11::return_value_policy::reference_internal);
    FastGetter<Record, Getter>::install(record_class, name);
}

}  // namespace circuitcore
