// The two list overloads of bind_parameters_cpp.

#include <variant>

#include "binding/binders.h"

namespace circuitcore {

// Values go to rotation gates in circuit order and other gates consume none: {0.1, 0.2} over
// rotation, plain, rotation, rotation fills the first and third and leaves the fourth as it was.
void bind_parameters_cpp(CircuitData& circuit, const std::vector<double>& values) {
    clear_binding_state(circuit);
    auto next = values.begin();
    for (CircuitInstruction& gate : circuit.gates) {
        if (next == values.end()) {
            break;
        }
        if (gate.rotation) {
            gate.param.values = *next++;
        }
    }
}

void bind_parameters_cpp(CircuitData& circuit, const std::vector<std::vector<double>>& batches) {
    clear_binding_state(circuit);
    auto next = batches.begin();
    for (CircuitInstruction& gate : circuit.gates) {
        // Tested before the dereference below, so an empty `batches` changes no gate.
        if (next == batches.end()) {
            break;
        }
        if (!gate.rotation) {
            continue;
        }
        // Assigning into a list the gate already holds reuses its storage.
        if (auto* held = std::get_if<std::vector<double>>(&gate.param.values)) {
            *held = *next++;
        } else {
            // The gate held no list, so this switches the variant to one.
            gate.param.values = *next++;
        }
    }
}

}  // namespace circuitcore
