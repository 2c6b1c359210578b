/*
 * Registers three queries over a circuit as guarded module functions, each reached after pybind11
 * has converted the circuit argument.
 */
#include "python/queries/register_queries.h"

#include "core/queries.h"
#include "python/casters.h"
#include "python/object_layer/guarded_calls.h"
#include "python/queries/tensor_sizes.h"

namespace circuitcore {

namespace {

// Fixes the tensor reader as the second argument, so Python passes only the circuit and core code
// calls back for tensor sizes.
std::int64_t infer_batch_size(const CircuitData& circuit) {
    return infer_batch_size_cpp(circuit, read_tensor_sizes);
}

}  // namespace

void register_queries(pybind11::module_& module) {
    def_guarded(module, "infer_batch_size_cpp", kConvertingCircuitArgument, &infer_batch_size,
                "Infer batch_size from CircuitData (simulator-independent)");
    def_guarded(module, "count_parameters_cpp", kConvertingCircuitArgument, &count_parameters_cpp,
                "Count total parameters of all rotation gates in CircuitData");
    def_guarded(module, "count_gate_cpp", kConvertingCircuitArgument, &count_gate_cpp,
                "Count occurrences of a gate by name in CircuitData");
}

}  // namespace circuitcore
