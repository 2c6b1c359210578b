/*
 * Two linear scans over a circuit's gates, with their Python bindings: one sums the arities of the
 * rotation gates, the other counts exact matches of a name.
 */
#include "queries/circuit_statistics.h"

#include "model/gate_arity.h"

namespace circuitcore {

int count_parameters_cpp(const CircuitData& circuit) {
    int total = 0;
    for (const CircuitInstruction& gate : circuit.gates) {
        if (gate.rotation) {
            // The flag decides, not the name: a gate named RX without it adds nothing to the
            // total.
            total += gate_arity(gate.name);
        }
    }
    return total;
}

int count_gate_cpp(const CircuitData& circuit, const std::string& name) {
    int count = 0;
    for (const CircuitInstruction& gate : circuit.gates) {
        count += gate.name == name ? 1 : 0;
    }
    return count;
}

void register_count_parameters(pybind11::module_& module) {
    module.def("count_parameters_cpp", &count_parameters_cpp,
               "Count total parameters of all rotation gates in CircuitData");
}

void register_count_gate(pybind11::module_& module) {
    module.def("count_gate_cpp", &count_gate_cpp,
               "Count occurrences of a gate by name in CircuitData");
}

}  // namespace circuitcore
