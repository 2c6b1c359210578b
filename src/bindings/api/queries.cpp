#include "core/queries.h"

#include "bindings/api/registrations.h"
#include "bindings/object_layer/guarded_calls.h"
#include "bindings/torch/tensor_bridge.h"

namespace circuitcore {

void register_queries(pybind11::module_& module) {
    def_guarded(
        module, "infer_batch_size_cpp", kConvertingCircuitArgument,
        [](const CircuitData& circuit) { return infer_batch_size_cpp(circuit, read_tensor_sizes); },
        "Infer batch_size from CircuitData (simulator-independent)");
    def_guarded(module, "count_parameters_cpp", kConvertingCircuitArgument, &count_parameters_cpp,
                "Count total parameters of all rotation gates in CircuitData");
    def_guarded(module, "count_gate_cpp", kConvertingCircuitArgument, &count_gate_cpp,
                "Count occurrences of a gate by name in CircuitData");
}

}  // namespace circuitcore
