#pragma once

// A conversion runs Python code (an __index__, a __float__, a generator) that may call back
// into the module, and each such level costs C stack that Python's recursion limit does not
// count. Every entry point that runs such hooks opens a `RecursionGuard` first: the
// functions and methods through guard_calls (pyobjects/guarded_calls.h), the attribute
// setters through the record classes' setattr slot (pyobjects/record_type_slots.cpp), and
// gates_to_circuit_data once more around each gate. It raises RecursionError, as CPython's
// own containers do, instead of overflowing the stack.

#include <cstdint>

namespace circuitcore {

class RecursionGuard {
public:
    // Throws pybind11::error_already_set with RecursionError set when less than a safe
    // reserve of this thread's C stack, or of Python's recursion limit, is left.
    explicit RecursionGuard(const char* where);
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;

    // Marks the start of a new step of the call (a gate of a list): a nested call refused
    // before it no longer explains a failure after it, since a hook caught that error.
    void begin_step();

    // Whether a call nested in this one was refused during the current step. pybind11's
    // conversions turn an error raised inside a hook into a plain cast failure, so the
    // RecursionError is raised again here.
    bool nested_call_refused() const;

    // Replaces the Python error being raised with RecursionError when a nested call was
    // refused during the current step.
    void raise_if_nested_call_refused() const;

    // For a catch block: rethrows the exception in flight, or RecursionError as above.
    [[noreturn]] void rethrow() const;

private:
    const char* where_;
    std::uint64_t refusals_before_step_ = 0;
};

}  // namespace circuitcore
