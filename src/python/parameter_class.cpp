/*
 * Gives Python a Parameter class whose `values` reads as a float or a list, depending on what the
 * record holds. Assignment runs the other way: a float is stored directly, and other sources pass
 * through read_numbers into a local vector first. The record is changed only after that read
 * succeeds, so a refused source leaves the old values in place.
 */
#include "python/record_classes.h"

#include <stdexcept>

#include "python/object_layer/fast_getters.h"
#include "python/readers/readers.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

py::object values_to_python(const Parameter& parameter) {
    if (!parameter.values.is_list()) {
        return py::float_(parameter.values.single());
    }
    const auto values = parameter.values.list();
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* number = PyFloat_FromDouble(values[i]);
        if (number == nullptr) {
            throw py::error_already_set();
        }
        // Hands the new reference over to the list without releasing what the slot held, which
        // suits only a fresh list whose slots are still null.
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), number);
    }
    return list;
}

void values_from_python(Parameter& parameter, const py::object& source) {
    if (PyFloat_Check(source.ptr())) {
        parameter.values = PyFloat_AS_DOUBLE(source.ptr());
        return;
    }
    std::vector<double> batch;
    Py_ssize_t ignored = -1;
    bool read = false;
    try {
        // A Python error raised while reading is dropped, so it ends in the same RuntimeError as a
        // plain refusal.
        read = read_numbers(source.ptr(), true, batch, ignored);
    } catch (const py::error_already_set&) {
    }
    if (!read) {
        throw std::runtime_error("values must be float, list, or numpy array");
    }
    parameter.values.assign_list(batch);
}

}  // namespace

void register_parameter(py::module_& module) {
    auto parameter = record_class<Parameter>(module, "Parameter");
    def_field<&Parameter::name>(parameter, "name");
    def_computed<&values_to_python, &values_from_python>(parameter, "values");
    def_computed<&Parameter::get_value, &Parameter::set_value>(parameter, "value");
}

}  // namespace circuitcore
