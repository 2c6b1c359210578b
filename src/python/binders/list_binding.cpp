// The two list overloads of bind_parameters_cpp.

#include "python/binders/binders.h"

namespace circuitcore {

void bind_parameters_cpp(CircuitData& circuit, const std::vector<double>& values) {
    clear_binding_state(circuit);
    // Both ends held in locals: a store into a gate could otherwise alias the vector, and
    // its end would be loaded again at every gate.
    const double* next = values.data();
    const double* const end = next + values.size();
    // Unrolled: with 112-byte gates, a circuit of about 10^4 gates no longer fits in a core's
    // L2 and the walk waits on L3; four gates per step keep more loads in flight (measured:
    // 0.9 to 0.75 ns per gate at 10^4 gates, 0.6 to 0.45 at 10^3).
#pragma GCC unroll 4
    for (CircuitInstruction& gate : circuit.gates) {
        if (next == end) {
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
        if (next == batches.end()) {
            break;
        }
        if (!gate.rotation) {
            continue;
        }
        // A list of the length the gate already holds reuses its storage.
        gate.param.values.assign_list(*next++);
    }
}

}  // namespace circuitcore
