#pragma once

// Functions and methods whose argument conversion runs Python hooks (an __index__, a
// __float__, a generator) are called through a guard: pybind11 converts the arguments
// before the C++ function runs, so a guard in the function would come too late.

#include <pybind11/pybind11.h>

#include <cstddef>

namespace circuitcore {

// What the guard of a function taking a CircuitData reports: pybind11 asks an argument that
// is not one for a pybind11 conduit (`_pybind11_conduit_v1_`), which runs Python code.
inline constexpr const char* kConvertingCircuitArgument = "while converting a circuit argument";

// How a guarded call reaches pybind11's function: PyObject_Vectorcall, or a caller that adds
// to what it reports.
using GuardedCall = PyObject* (*)(PyObject* function, PyObject* const* arguments, std::size_t count,
                                  PyObject* keywords);

// Replaces the function or method `name` of `scope` (pybind11's, with all its overloads) by
// one that calls it through `call` inside a RecursionGuard reporting `where`. The name, the
// docstring and so the rendered signatures stay pybind11's; pybind11's own function object
// is not changed.
void guard_calls(pybind11::handle scope, const char* name, const char* where,
                 GuardedCall call = PyObject_Vectorcall);

}  // namespace circuitcore
