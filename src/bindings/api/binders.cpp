#include <pybind11/stl.h>

#include "bindings/api/registrations.h"
#include "bindings/convert/value_lists.h"
#include "bindings/object_layer/guarded_calls.h"
#include "core/binding.h"

namespace py = pybind11;

namespace circuitcore {

void register_binders(py::class_<CircuitData>& circuit_class) {
    using RawDescription =
        void (*)(CircuitData&, std::int64_t, std::vector<std::int64_t>, std::int32_t);

    constexpr Guard binding{"while binding parameters", call_adding_note};

    def_guarded(circuit_class, "bind_parameters_cpp", binding,
                [](CircuitData& circuit, const ValueList& values) {
                    bind_parameters_cpp(circuit, values.values);
                });
    def_guarded(circuit_class, "bind_parameters_cpp", binding,
                [](CircuitData& circuit, const BatchList& batches) {
                    bind_parameters_cpp(circuit, batches.batches);
                });
    def_guarded(circuit_class, "bind_parameters_cpp", binding,
                static_cast<RawDescription>(&bind_parameters_cpp));
    def_guarded(circuit_class, "bind_parameters_cpp_tensor", Guard{"while binding parameters"},
                [](CircuitData& circuit, py::object tensor) {
                    bind_parameters_cpp_tensor(circuit,
                                               ForeignReference::adopt(tensor.release().ptr()));
                });
}

}  // namespace circuitcore
