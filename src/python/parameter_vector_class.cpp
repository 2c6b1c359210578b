/*
 * Gives Python a ParameterVector class and lets one group take over another's contents. Both the
 * `paras` setter and the whole-group assignment send new elements through replace_viewed_elements
 * instead of assigning the vector, because Python views may still refer to the old elements.
 */
#include "python/record_classes.h"

#include "python/object_layer/fast_getters.h"
#include "python/object_layer/view_lifetime.h"

namespace py = pybind11;

namespace circuitcore {

void assign_parameter_vector(ParameterVector& target, ParameterVector source) {
    // `source` is this function's own value, so its vector and name can be moved out.
    replace_viewed_elements(target.paras, std::move(source.paras));
    target.name = std::move(source.name);
    target.number = source.number;
}

namespace {

const std::vector<Parameter>& get_paras(const ParameterVector& group) { return group.paras; }

void set_paras(ParameterVector& group, std::vector<Parameter> paras) {
    replace_viewed_elements(group.paras, std::move(paras));
}

}  // namespace

void register_parameter_vector(py::module_& module) {
    auto group = record_class<ParameterVector>(module, "ParameterVector");
    def_field<&ParameterVector::name>(group, "name");
    def_field<&ParameterVector::number>(group, "number");
    def_computed<&get_paras, &set_paras>(group, "paras");
}

}  // namespace circuitcore
