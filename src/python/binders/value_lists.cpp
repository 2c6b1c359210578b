/*
 * Loads the arguments of both list overloads through one template, which differs between them only
 * in the reader it runs and in whether a later overload may need the elements.
 */
#include "python/binders/value_lists.h"

#include <utility>

#include "python/binders/element_notes.h"
#include "python/binders/one_shot_arguments.h"
#include "python/object_layer/object_access.h"
#include "python/readers/readers.h"

namespace circuitcore {

namespace {

// `leaves_elements`: the overload is followed by another that is tried on the same argument.
template <typename Stored, typename Read>
bool load_list(PyObject* source, bool convert, Stored& stored, Read read, bool leaves_elements) {
    // Owns the tuple that `read_from` may point at, so it has to outlive the read.
    pybind11::tuple elements;
    PyObject* read_from = source;
    if (one_shot_arguments::is_one_shot(source) && object_layer::pybind11_takes_as_list(source)) {
        if (!convert) {
            return false;  // as pybind11's list conversion: only with implicit conversion
        }
        elements = one_shot_arguments::read_once(source);
        read_from = elements.ptr();
    }
    Py_ssize_t failed_at = -1;
    if (read(read_from, convert, stored, failed_at)) {
        return true;
    }
    // Tests what was really read: a generator's tuple counts as a sequence, while a set has no
    // positions to report.
    if (convert && failed_at >= 0 && PySequence_Check(read_from)) {
        element_notes::record_failure(failed_at);
    }
    // Empty unless a one-shot iterable was read above; other sources can simply be read again.
    if (elements && leaves_elements) {
        one_shot_arguments::hand_to_next_overload(source, std::move(elements));
    }
    return false;
}

}  // namespace

bool load_argument(PyObject* source, bool convert, ValueList& list) {
    return load_list(source, convert, list.values, &read_numbers, true);
}

bool load_argument(PyObject* source, bool convert, BatchList& list) {
    return load_list(source, convert, list.batches, &read_number_lists, false);
}

}  // namespace circuitcore
