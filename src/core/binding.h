#pragma once

// The binders: parameter values into a circuit's rotation gates, or a tensor (or a raw tensor
// description) into its binding state for batch-size inference.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/records.h"

namespace circuitcore {

// Forgets the bound tensor and any raw description; `tensor_info` is kept. Returns the tensor:
// dropped at once by a caller that ignores it, or kept by one that writes the gates first, so
// that it goes last.
ForeignReference clear_binding_state(CircuitData& circuit);

// Counts that differ from the number of rotation gates are not errors: surplus values are
// ignored and gates past the last value keep what they hold.
void bind_parameters_cpp(CircuitData& circuit, std::span<const double> values);
// The same for `count` values held in another form, the i-th read as `value(i)`, which must not
// change the circuit. The old tensor goes after the last value is read: its finaliser may change
// what `value` reads.
template <typename Value>
void bind_parameters_cpp(CircuitData& circuit, std::size_t count, Value value) {
    const ForeignReference released = clear_binding_state(circuit);
    std::size_t next = 0;
    // Unrolled: with 112-byte gates, a circuit of about 10^4 gates no longer fits in a core's
    // L2 and the walk waits on L3; four gates per step keep more loads in flight (measured:
    // 0.9 to 0.75 ns per gate at 10^4 gates, 0.6 to 0.45 at 10^3).
#pragma GCC unroll 4
    for (CircuitInstruction& gate : circuit.gates) {
        if (next == count) {
            break;
        }
        if (gate.rotation) {
            gate.param.values = value(next++);
        }
    }
}
void bind_parameters_cpp(CircuitData& circuit, std::span<const std::vector<double>> batches);

// Records a raw tensor description; the gates are left alone.
void bind_parameters_cpp(CircuitData& circuit, std::int64_t tensor_ptr,
                         std::vector<std::int64_t> tensor_shape, std::int32_t tensor_info);

// Records `tensor` as the circuit's parameter values. Nothing is read from it here;
// batch-size inference reads its sizes when asked.
void bind_parameters_cpp_tensor(CircuitData& circuit, ForeignReference tensor);

}  // namespace circuitcore
