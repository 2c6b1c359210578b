/*
 * Copies a list or tuple of exact floats and ints into doubles, returning false with no Python
 * error left set for other input.
 */
#include "binding/value_lists.h"

namespace circuitcore {

// No Python code runs while the items are read, so the sequence cannot change meanwhile.
bool read_exact_numbers(PyObject* source, std::vector<double>& values) {
    if (!PyList_CheckExact(source) && !PyTuple_CheckExact(source)) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    values.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = items[i];
        double& value = values[static_cast<std::size_t>(i)];
        if (PyFloat_CheckExact(item)) {
            value = PyFloat_AS_DOUBLE(item);
        } else if (PyLong_CheckExact(item)) {
            value = PyLong_AsDouble(item);
            // -1.0 is also a valid result, so the error state decides: -1 is kept, 10**400
            // overflows and is refused.
            if (value == -1.0 && PyErr_Occurred() != nullptr) {
                PyErr_Clear();
                return false;
            }
        } else {
            // Bools and float subclasses end here too; `values` is then only partly filled.
            return false;
        }
    }
    return true;
}

}  // namespace circuitcore
