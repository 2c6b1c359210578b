/*
 * Copies exact Python floats and ints into doubles and gives up at the first item of another kind.
 * The sequence reader sizes its output once and fills it in place through the single-number
 * reader.
 */
#include "python/readers/exact_numbers.h"

namespace circuitcore {

bool read_exact_number(PyObject* source, double& number) {
    if (PyFloat_CheckExact(source)) {
        number = PyFloat_AS_DOUBLE(source);
        return true;
    }
    if (!PyLong_CheckExact(source)) {
        return false;
    }
    number = PyLong_AsDouble(source);
    // -1.0 is also a valid result, so only a set error marks a failure, as for 10**400, which no
    // double can hold.
    if (number == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    return true;
}

bool read_exact_numbers(PyObject* source, std::vector<double>& values) {
    if (!exact_list_or_tuple(source)) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    values.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        if (!read_exact_number(items[i], values[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

}  // namespace circuitcore
