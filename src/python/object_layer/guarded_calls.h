#pragma once

// Every callable of both modules is registered through `def_guarded`, and every attribute
// through def_field or def_computed (fast_getters.h), which guard the property's setter and
// its pybind11 getter the same way: converting an argument may run Python hooks (an
// __index__, a __float__, a generator, the `_pybind11_conduit_v1_` that pybind11 asks of an
// argument that is not a record), and pybind11 converts before the C++ function runs, so a
// guard inside the function would come too late. Each module ends its body with
// `require_guarded`, so a callable registered any other way fails the import.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <utility>

namespace circuitcore {

// How a guarded call reaches pybind11's function: PyObject_Vectorcall, or a caller that adds
// to what it reports.
using GuardedCall = PyObject* (*)(PyObject* function, PyObject* const* arguments, std::size_t count,
                                  PyObject* keywords);

// What the guard reports in its RecursionError ("maximum recursion depth exceeded <where>").
struct Guard {
    const char* where;
    GuardedCall call = PyObject_Vectorcall;
};

// For a function taking a CircuitData: pybind11 asks an argument that is not one for a
// conduit, which runs Python code.
inline constexpr Guard kConvertingCircuitArgument{"while converting a circuit argument"};

// A function that calls pybind11's `function` (with all its overloads; a method may come as an
// instance method) inside a RecursionGuard.
// Its name and docstring, and so the rendered signatures, stay pybind11's.
pybind11::object guarded(pybind11::handle function, const Guard& guard);

// Puts back pybind11's own function `name` of `scope` if it is guarded, so that a new
// overload joins pybind11's chain; does nothing otherwise.
void unguard(pybind11::handle scope, const char* name);

// Replaces pybind11's function (or method) `name` of `scope` by its guarded form.
void guard_attribute(pybind11::handle scope, const char* name, const Guard& guard);

// Registers `function` as `name` of `scope` (a module, or a class for a method) with
// pybind11's `def`, as one more overload when the name exists, and guards the whole chain.
template <typename Scope, typename Function, typename... Extra>
void def_guarded(Scope& scope, const char* name, const Guard& guard, Function&& function,
                 const Extra&... extra) {
    unguard(scope, name);
    scope.def(name, std::forward<Function>(function), extra...);
    guard_attribute(scope, name, guard);
}

// Throws std::logic_error naming the first callable of `module`, or of a class in it (a
// method, a property's getter or setter), that pybind11 made and that is not guarded.
void require_guarded(pybind11::module_& module);

}  // namespace circuitcore
