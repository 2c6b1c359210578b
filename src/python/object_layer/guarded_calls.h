#pragma once

// Every callable of both modules is registered through `def_guarded`, and every attribute
// through def_field or def_computed (fast_getters.h), which guard the property's setter and
// its pybind11 getter the same way: converting an argument may run Python hooks (an
// __index__, a __float__, a generator), and pybind11 converts before the C++ function runs,
// so a guard inside the function would come too late. Each module ends its body with
// `require_guarded`, so a callable registered any other way fails the import.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>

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

// For a function whose arguments are circuits, which run no hook (python/casters.h), but
// which a hook further up may call at any depth.
inline constexpr Guard kConvertingCircuitArgument{"while converting a circuit argument"};

// A function that calls pybind11's `function` (with all its overloads; a method may come as an
// instance method) inside a RecursionGuard. Its name and docstring, and so the rendered
// signatures, stay pybind11's.
pybind11::object guarded(pybind11::handle function, const Guard& guard);

// Runs `define`, which adds pybind11's function (or method) `name` to `scope`, or one more
// overload to it, then replaces the whole chain by its guarded form. A guarded chain is
// unguarded first, so that the new overload joins pybind11's.
void define_guarded(pybind11::handle scope, const char* name, const Guard& guard,
                    const std::function<void()>& define);

// Registers `function` as `name` of `scope` (a module, or a class for a method) with
// pybind11's `def`, as one more overload when the name exists, and guards the whole chain.
template <typename Scope, typename Function, typename... Extra>
void def_guarded(Scope& scope, const char* name, const Guard& guard, Function&& function,
                 const Extra&... extra) {
    define_guarded(scope, name, guard, [&] { scope.def(name, function, extra...); });
}

// Throws std::logic_error naming the first callable of `module`, or of a class in it (a
// method, a property's getter or setter), that pybind11 made and that is not guarded.
void require_guarded(pybind11::module_& module);

}  // namespace circuitcore
