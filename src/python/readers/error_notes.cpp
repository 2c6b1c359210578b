/*
 * Attaches a note to a Python error on its way out. rethrow_with_note turns the C++ exception in
 * flight into the interpreter's current error, has add_note_to_raised_error annotate it, then
 * throws it on as error_already_set. The order matters, since the note can only go on an error
 * already set.
 */
#include "python/readers/error_notes.h"

#include <cxxabi.h>
#include <pybind11/pybind11.h>

#include "python/object_layer/object_access.h"

namespace circuitcore {

void add_note_to_raised_error(const char* note) {
    PyObject* error = PyErr_GetRaisedException();
    if (error == nullptr) {
        return;
    }
    PyObject* added = PyObject_CallMethod(error, "add_note", "s", note);
    if (added == nullptr) {
        PyErr_Clear();
    }
    Py_XDECREF(added);
    PyErr_SetRaisedException(error);
}

void rethrow_with_note(const std::string& note) {
    try {
        throw;
    } catch (pybind11::error_already_set& error) {
        error.restore();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind on
    } catch (...) {
        object_layer::translate_exception();
    }
    add_note_to_raised_error(note.c_str());
    throw pybind11::error_already_set();
}

}  // namespace circuitcore
