// Entry point of circuitcore.types. The body registers every class before the first
// signature that names it, so rendered signatures show the Python class names.

#include <pybind11/pybind11.h>

#include "core/circuit_data.h"
#include "core/circuit_instruction.h"
#include "core/parameter.h"
#include "core/parameter_vector.h"
#include "python/binders/register_binders.h"
#include "python/gates_to_circuit_data.h"
#include "python/object_layer/guarded_calls.h"
#include "python/queries/batch_size.h"
#include "python/queries/circuit_statistics.h"

PYBIND11_MODULE(types, module) {
    circuitcore::register_translators();
    circuitcore::register_parameter(module);
    circuitcore::register_parameter_vector(module);
    circuitcore::register_circuit_instruction(module);
    auto circuit_class = circuitcore::register_circuit_data(module);
    circuitcore::register_binders(circuit_class);
    circuitcore::register_gates_to_circuit_data(module);
    circuitcore::register_infer_batch_size(module);
    circuitcore::register_count_parameters(module);
    circuitcore::register_count_gate(module);
    circuitcore::require_guarded(module);
}
