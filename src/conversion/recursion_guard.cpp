#include "conversion/recursion_guard.h"

#include <pthread.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace circuitcore {

namespace {

// Python frames kept in reserve: room for the hooks that run between two nested calls.
constexpr int kPythonFramesReserve = 50;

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

thread_local int nesting = 0;
thread_local bool ran_out = false;  // a call at the current nesting or deeper was refused

[[noreturn]] void raise_recursion_error(const char* where) {
    PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded %s", where);
    throw pybind11::error_already_set();
}

}  // namespace

RecursionGuard::RecursionGuard(const char* where) : where_(where) {
    thread_local const std::uintptr_t limit = stack_limit();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < limit || PyThreadState_Get()->py_recursion_remaining < kPythonFramesReserve) {
        ran_out = true;
        if (nesting == 0) {
            ran_out = false;  // nothing outside to hand the error to
        }
        raise_recursion_error(where_);
    }
    ++nesting;
}

RecursionGuard::~RecursionGuard() {
    if (--nesting == 0) {
        ran_out = false;
    }
}

void RecursionGuard::rethrow() const {
    if (ran_out) {
        raise_recursion_error(where_);
    }
    throw;
}

}  // namespace circuitcore
