#pragma once

// A conversion runs Python code (an __index__, a __float__, a generator) that may call back
// into the module, and each such level costs C stack that Python's recursion limit does not
// count. Every entry point opens a `RecursionGuard` first, as it is registered
// (python/object_layer/guarded_calls.h), and gates_to_circuit_data once more around each
// gate. It raises RecursionError, as CPython's
// own containers do, instead of overflowing the stack.

namespace circuitcore {

class RecursionGuard {
public:
    // Throws pybind11::error_already_set with RecursionError set when less than a safe
    // reserve of this thread's C stack, or of Python's recursion limit, is left.
    explicit RecursionGuard(const char* where);
    ~RecursionGuard();
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;

    // Marks the start of a new step of the call (a gate of a list): a nested call refused
    // before it no longer explains a failure after it, since a hook caught that error.
    void begin_step();

    // Replaces the Python error being raised with RecursionError when a call nested in this
    // one raised RecursionError during the current step: pybind11's conversions turn an
    // error raised inside a hook into a plain cast failure, so it is raised again here.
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

}  // namespace circuitcore
