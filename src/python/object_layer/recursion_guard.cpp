#include "python/object_layer/recursion_guard.h"

#include <pthread.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace circuitcore {

namespace {

// Python frames, and CPython's own count of nested C calls, kept in reserve: room for the
// hooks that run between two nested calls. CPython refuses a call past either limit itself,
// but that refusal does not pass through the guard, which could then not mark it (below).
constexpr int kPythonFramesReserve = 50;
constexpr int kCCallsReserve = 50;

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

// The innermost open guard of this thread, and the shallowest depth at which a call failed
// for lack of room, directly or because a call nested in it did. pybind11 tries a conversion
// again after a failed one (each overload, with and without implicit conversion), and each
// retry runs the hook again: without this mark, a hook that recurses would make every level
// retry the failed level below it, twice the work per level. A call at or below the mark is
// refused at once; the mark goes when a guard above it begins a step, or when the outermost
// one closes.
thread_local RecursionGuard* innermost = nullptr;
constexpr int kNoMark = std::numeric_limits<int>::max();
thread_local int failed_depth = kNoMark;

[[noreturn]] void raise_recursion_error(const char* where) {
    PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded %s", where);
    throw pybind11::error_already_set();
}

}  // namespace

RecursionGuard::RecursionGuard(const char* where)
    : where_(where), parent_(innermost), depth_(parent_ == nullptr ? 1 : parent_->depth_ + 1) {
    thread_local const std::uintptr_t limit = stack_limit();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const PyThreadState* thread = PyThreadState_Get();
    if (depth_ >= failed_depth || here < limit ||
        thread->py_recursion_remaining < kPythonFramesReserve ||
        thread->c_recursion_remaining < kCCallsReserve) {
        fail_with_recursion_error();
    }
    innermost = this;
}

RecursionGuard::~RecursionGuard() {
    innermost = parent_;
    if (parent_ == nullptr) {
        failed_depth = kNoMark;
    }
}

void RecursionGuard::begin_step() {
    nested_call_refused_ = false;
    if (failed_depth > depth_) {
        failed_depth = kNoMark;
    }
}

void RecursionGuard::raise_if_nested_call_refused() const {
    if (nested_call_refused_) {
        PyErr_Clear();
        fail_with_recursion_error();
    }
}

void RecursionGuard::fail_with_recursion_error() const {
    // Only an open guard above clears the mark: the outermost one sets none, since nothing
    // would clear it when it fails before it opens.
    if (parent_ != nullptr) {
        failed_depth = std::min(failed_depth, depth_);
        parent_->nested_call_refused_ = true;
    }
    raise_recursion_error(where_);
}

void RecursionGuard::rethrow() const {
    raise_if_nested_call_refused();
    throw;
}

}  // namespace circuitcore
