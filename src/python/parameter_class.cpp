#include "python/record_classes.h"

#include <stdexcept>

#include "python/object_layer/fast_getters.h"
#include "python/object_layer/record_type_slots.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

py::object values_to_python(const Parameter& parameter) {
    if (!parameter.values.is_list()) {
        return py::float_(parameter.values.single());
    }
    // The caster of a std::vector<double>, which takes any sized range of doubles.
    auto list =
        py::reinterpret_steal<py::object>(py::detail::make_caster<std::vector<double>>::cast(
            parameter.values.list(), py::return_value_policy::copy, nullptr));
    if (!list) {
        throw py::error_already_set();
    }
    return list;
}

void values_from_python(Parameter& parameter, const py::object& source) {
    if (PyFloat_Check(source.ptr())) {
        parameter.values = PyFloat_AS_DOUBLE(source.ptr());
        return;
    }
    std::vector<double> batch;
    try {
        batch = py::cast<std::vector<double>>(source);
    } catch (const py::error_already_set&) {
        throw std::runtime_error("values must be float, list, or numpy array");
    } catch (const py::cast_error&) {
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
