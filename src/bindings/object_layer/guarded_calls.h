#pragma once

// Converting an argument may run Python hooks (an __index__, a __float__, a generator) that
// call back in, and each such level costs C stack that Python's recursion limit does not
// count. pybind11 converts before the C++ function runs, so a guard inside the function would
// come too late: the guard goes around pybind11's function where it is registered.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>

namespace circuitcore {

// Raises RecursionError, as CPython's own containers do, when less than a reserve of this
// thread's C stack, or of Python's recursion limit, is left.
class RecursionGuard {
public:
    explicit RecursionGuard(const char* where);
    ~RecursionGuard();
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;

    // Whether a call could run without a guard: none is open on this thread, and a guard
    // would not refuse it for want of room.
    static bool unguarded_call_allowed();

    // Reads this thread's stack bounds now, not at its first guard: on the main thread they
    // take a scan of /proc/self/maps, over a millisecond with torch loaded.
    static void read_stack_limit();

    // Marks the start of a new step of the call (a gate of a list): a nested call refused
    // before it no longer explains a failure after it, since a hook caught that error.
    void begin_step();

    // pybind11 turns an error raised in a hook into a plain cast failure: after a nested call
    // was refused during this step, the error being raised becomes RecursionError again.
    void raise_if_nested_call_refused() const;

    // For a catch block: rethrows the exception in flight, or RecursionError as above.
    [[noreturn]] void rethrow() const;

private:
    [[noreturn]] void fail_with_recursion_error() const;

    const char* where_;
    RecursionGuard* parent_;            // the guard this call is nested in, on this thread
    int depth_;                         // 1 for the outermost guard of the thread
    bool nested_call_refused_ = false;  // this step; set by a nested guard that failed
};

// How a guarded call reaches pybind11's function: PyObject_Vectorcall, or a caller that adds
// to what it reports.
using GuardedCall = PyObject* (*)(PyObject* function, PyObject* const* arguments, std::size_t count,
                                  PyObject* keywords);

// `where` ends the RecursionError's message, "maximum recursion depth exceeded <where>".
struct Guard {
    const char* where;
    GuardedCall call = PyObject_Vectorcall;
};

// For a function whose arguments are circuits, which run no hook (bindings/convert/casters.h), but
// which a hook further up may call at any depth.
inline constexpr Guard kConvertingCircuitArgument{"while converting a circuit argument"};

// A function that calls pybind11's `function` (a method may come as an instance method) inside
// a RecursionGuard, with its name and docstring, so the rendered signatures stay pybind11's.
pybind11::object guarded(pybind11::handle function, const Guard& guard);

// Runs `define`, which adds pybind11's function `name` to `scope` or one more overload to it,
// then guards the whole chain, unguarded first so that the new overload joins pybind11's.
void define_guarded(pybind11::handle scope, const char* name, const Guard& guard,
                    const std::function<void()>& define);

// pybind11's `def` on a module, or on a class for a method.
template <typename Scope, typename Function, typename... Extra>
void def_guarded(Scope& scope, const char* name, const Guard& guard, Function&& function,
                 const Extra&... extra) {
    define_guarded(scope, name, guard, [&] { scope.def(name, function, extra...); });
}

// pybind11's `def_property_readonly` on a class, its getter guarded.
template <typename Class, typename Getter, typename... Extra>
void def_readonly_guarded(pybind11::class_<Class>& scope, const char* name, const Guard& guard,
                          Getter&& getter, const Extra&... extra) {
    scope.def_property_readonly(name, getter, extra...);
    const pybind11::object made = scope.attr("__dict__")[name];
    const pybind11::handle property_type(reinterpret_cast<PyObject*>(&PyProperty_Type));
    scope.attr(name) = property_type(guarded(made.attr("fget"), guard), pybind11::none(),
                                     pybind11::none(), made.attr("__doc__"));
}

// Ends each module body: throws std::logic_error naming the first callable of `module`, or of
// a class in it (a method, a property's getter or setter), that pybind11 made and that is not
// guarded.
void require_guarded(pybind11::module_& module);

}  // namespace circuitcore
