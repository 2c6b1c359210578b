// Entry point of circuitcore.types. The body registers every class before the first
// signature that names it, so rendered signatures show the Python class names.

#include <pybind11/pybind11.h>

#include "construction/gates_to_circuit_data.h"
#include "model/circuit_data.h"
#include "model/circuit_instruction.h"
#include "model/parameter.h"
#include "model/parameter_vector.h"
#include "queries/batch_size.h"
#include "queries/circuit_statistics.h"

PYBIND11_MODULE(types, module) {
    circuitcore::register_parameter(module);
    circuitcore::register_parameter_vector(module);
    circuitcore::register_circuit_instruction(module);
    circuitcore::register_circuit_data(module);
    circuitcore::register_gates_to_circuit_data(module);
    circuitcore::register_infer_batch_size(module);
    circuitcore::register_count_parameters(module);
    circuitcore::register_count_gate(module);
}
