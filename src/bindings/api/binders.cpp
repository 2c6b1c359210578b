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
                    if (values.floats.empty()) {
                        bind_parameters_cpp(circuit, values.values);
                        return;
                    }
                    // Read in place: copying into a vector first cost a store and a load per
                    // value (1.27x the bench's floor at 1e4 gates, 1.75x at 1e3).
                    bind_parameters_cpp(circuit, values.floats.size(), [&](std::size_t i) {
                        return PyFloat_AS_DOUBLE(values.floats[i]);
                    });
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
