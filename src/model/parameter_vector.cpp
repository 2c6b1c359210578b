/*
 * Registers ParameterVector with pybind11 and replaces its parameter list, by assignment or from
 * Python, through replace_viewed_elements.
 */
#include "model/parameter_vector.h"

#include <pybind11/stl.h>

#include "model/record_type_slots.h"

#include "model/view_lifetime.h"

namespace py = pybind11;

namespace circuitcore {

// `source` is a copy of its own, so its list and name can be moved out even when a caller passes
// the target itself.
void assign_parameter_vector(ParameterVector& target, ParameterVector source) {
    replace_viewed_elements(target.paras, std::move(source.paras));
    target.name = std::move(source.name);
    target.number = source.number;
}

void register_parameter_vector(py::module_& module) {
    py::class_<ParameterVector>(module, "ParameterVector", record_type_slots())
        .def_readwrite("name", &ParameterVector::name)
        .def_readwrite("number", &ParameterVector::number)
        .def_property(
            "paras",
            [](const ParameterVector& group) -> const std::vector<Parameter>& {
                // reference_internal makes the group the parent that views of the elements keep
                // alive.
                return group.paras;
            },
            [](ParameterVector& group, std::vector<Parameter> paras) {
                replace_viewed_elements(group.paras, std::move(paras));
            },
            py::return_value_policy::reference_internal);
}

}  // namespace circuitcore
