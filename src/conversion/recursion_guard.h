#pragma once

// A conversion runs Python code (an __index__, a generator) that may call back into the
// module, and each such level costs C stack that Python's recursion limit does not count.
// A routine that can be re-entered this way opens a `RecursionGuard` first; it raises
// RecursionError, as CPython's own containers do, instead of overflowing the stack.

namespace circuitcore {

class RecursionGuard {
public:
    // Throws pybind11::error_already_set with RecursionError set when less than a safe
    // reserve of this thread's C stack, or of Python's recursion limit, is left.
    explicit RecursionGuard(const char* where);
    ~RecursionGuard();
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;

    // Rethrows the exception in flight; as RecursionError when a nested call ran out of room,
    // since pybind11's conversions turn an error raised inside a hook into a cast failure.
    [[noreturn]] void rethrow() const;

private:
    const char* where_;
};

}  // namespace circuitcore
