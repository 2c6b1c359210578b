// Entry point of circuitcore.types. The body registers every class before the first
// signature that names it, so rendered signatures show the Python class names.

#include <pybind11/pybind11.h>

#include "bindings/api/registrations.h"
#include "bindings/object_layer/guarded_calls.h"

PYBIND11_MODULE(types, module) {
    circuitcore::start_module();
    circuitcore::register_parameter(module);
    circuitcore::register_parameter_vector(module);
    circuitcore::register_circuit_instruction(module);
    auto circuit_class = circuitcore::register_circuit_data(module);
    circuitcore::register_binders(circuit_class);
    circuitcore::register_gates_to_circuit_data(module);
    circuitcore::register_queries(module);
    circuitcore::require_guarded(module);
}
