/*
 * Failing argument casters and the wrapper around the bound method communicate through one
 * thread-local index, which the wrapper saves, resets and restores around each call.
 */
#include "python/binders/element_notes.h"

#include <cstdio>
#include <utility>

#include "python/readers/error_notes.h"

namespace circuitcore::element_notes {

namespace {

// The furthest failure in the innermost call on this thread, -1 for none.
thread_local Py_ssize_t failed_element = -1;

}  // namespace

void record_failure(Py_ssize_t index) {
    // Reports of 5 and then 2 leave 5, whatever order the overloads fail in.
    if (index > failed_element) {
        failed_element = index;
    }
}

PyObject* call_adding_note(PyObject* function, PyObject* const* arguments, std::size_t count,
                           PyObject* keywords) {
    const Py_ssize_t outer = std::exchange(failed_element, -1);
    PyObject* result = PyObject_Vectorcall(function, arguments, count, keywords);
    if (result == nullptr && failed_element >= 0 && PyErr_ExceptionMatches(PyExc_TypeError)) {
        char note[64];
        std::snprintf(note, sizeof note, "while binding element %zd", failed_element);
        add_note_to_raised_error(note);
    }
    // Restored on success and failure alike, so a nested call leaves the outer record untouched.
    failed_element = outer;
    return result;
}

}  // namespace circuitcore::element_notes
