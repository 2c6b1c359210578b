#include "python/queries/circuit_statistics.h"

#include "core/gate_arity.h"
#include "core/short_name.h"
#include "python/object_layer/guarded_calls.h"
#include "python/queries/prefetch.h"

namespace circuitcore {

int count_parameters_cpp(const CircuitData& circuit) {
    const auto& gates = circuit.gates;
    int total = 0;
    for (std::size_t i = 0; i < gates.size(); ++i) {
        prefetch_ahead(gates, i);
        if (gates[i].rotation) {
            total += gate_arity(gates[i].name);
        }
    }
    return total;
}

int count_gate_cpp(const CircuitData& circuit, const std::string& name) {
    const std::size_t size = name.size();
    int count = 0;
    if (size > kWordBytes) {
        for (const CircuitInstruction& gate : circuit.gates) {
            count += gate.name == name;
        }
        return count;
    }
    // Length and bytes compared together: no branch on the data, no call per gate. Where
    // the lengths agree, the wanted name's mask is the gate name's own; a name that long is
    // inline, and a name on the heap never has an inline size that agrees.
    const std::uint64_t keep = low_bytes(size);
    const std::uint64_t wanted = leading_word(name, keep);
    const auto& gates = circuit.gates;
    for (std::size_t i = 0; i < gates.size(); ++i) {
        prefetch_ahead(gates, i);
        const CompactString& gate_name = gates[i].name;
        count += (gate_name.inline_size() == size) & (leading_word(gate_name, keep) == wanted);
    }
    return count;
}

void register_count_parameters(pybind11::module_& module) {
    def_guarded(module, "count_parameters_cpp", kConvertingCircuitArgument, &count_parameters_cpp,
                "Count total parameters of all rotation gates in CircuitData");
}

void register_count_gate(pybind11::module_& module) {
    def_guarded(module, "count_gate_cpp", kConvertingCircuitArgument, &count_gate_cpp,
                "Count occurrences of a gate by name in CircuitData");
}

}  // namespace circuitcore
