// Entry point of circuitcore.types. The body registers every class before the first
// signature that names it, so rendered signatures show the Python class names.

#include <pybind11/pybind11.h>

#include <exception>
#include <stdexcept>

#include "python/binders/register_binders.h"
#include "python/gates_to_circuit_data.h"
#include "core/circuit_data.h"
#include "core/circuit_instruction.h"
#include "core/parameter.h"
#include "core/parameter_vector.h"
#include "python/queries/batch_size.h"
#include "python/queries/circuit_statistics.h"

namespace {

// A length beyond what a container can hold only comes from a sequence whose __len__ claims
// more than any memory could: that is memory exhaustion, not a bad argument (ValueError).
void translate_length_errors() {
    pybind11::register_local_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const std::length_error& error) {
            PyErr_SetString(PyExc_MemoryError, error.what());
        }
    });
}

}  // namespace

PYBIND11_MODULE(types, module) {
    translate_length_errors();
    circuitcore::register_parameter(module);
    circuitcore::register_parameter_vector(module);
    circuitcore::register_circuit_instruction(module);
    auto circuit_class = circuitcore::register_circuit_data(module);
    circuitcore::register_binders(circuit_class);
    circuitcore::register_gates_to_circuit_data(module);
    circuitcore::register_infer_batch_size(module);
    circuitcore::register_count_parameters(module);
    circuitcore::register_count_gate(module);
}
