#include "core/queries.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace circuitcore {

namespace {

// A walk over a large circuit waits on memory (a cache line or more per instruction): asking
// for one a few steps ahead keeps loads in flight. A prefetch never faults, so one past the
// end needs no test; its address is an integer, as a pointer that far past the end may not be.
void prefetch_ahead(const GateList& gates, std::size_t index) {
    constexpr std::size_t kAhead = 12;
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(gates.data()) +
                                      (index + kAhead) * sizeof(CircuitInstruction)));
}

// `size` values for gates of `arity` each: the batch, or 0 when that is no whole batch.
std::int64_t batch_of(std::int64_t size, int arity) {
    return size > arity && size % arity == 0 ? size / arity : 0;
}

}  // namespace

std::int64_t infer_batch_size_cpp(const CircuitData& circuit,
                                  TensorSizes (*sizes_of)(const ForeignReference& tensor)) {
    const CircuitInstruction* first_rotation = nullptr;
    int first_arity = 0;
    int largest_arity = 0;
    const auto& gates = circuit.gates;
    for (std::size_t i = 0; i < gates.size(); ++i) {
        prefetch_ahead(gates, i);
        if (!gates[i].rotation) {
            continue;
        }
        if (first_rotation == nullptr) {
            first_rotation = &gates[i];
        }
        const int arity = gate_arity(gates[i].name);
        if (first_arity == 0) {
            first_arity = arity;
        }
        largest_arity = std::max(largest_arity, arity);
    }
    if (largest_arity == 0) {
        return 0;
    }
    if (!circuit.tensor_bound) {
        // The values stored in the first rotation gate, over the first known arity.
        const ParameterValues& values = first_rotation->param.values;
        return values.is_list() ? batch_of(std::ssize(values.list()), first_arity) : 0;
    }
    TensorSizes sizes;
    if (circuit.param_tensor) {
        sizes = sizes_of(circuit.param_tensor);
    } else if (circuit.tensor_ptr != 0 && circuit.tensor_shape.size() >= 2) {
        sizes = {std::ssize(circuit.tensor_shape), circuit.tensor_shape[1]};
    }
    // Dimension 1's size: taken whole for three dimensions, over the largest arity otherwise.
    if (sizes.dimensions < 2) {
        return 0;
    }
    return sizes.dimensions == 3 ? std::max<std::int64_t>(sizes.dim1_size, 0)
                                 : batch_of(sizes.dim1_size, largest_arity);
}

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
    const std::uint64_t wanted = CompactString::word_of(name);
    int count = 0;
    if (name.size() > sizeof wanted) {
        for (const CircuitInstruction& gate : circuit.gates) {
            count += gate.name == name;
        }
        return count;
    }
    // Length and bytes compared together: no branch on the data, no call per gate. A name on
    // the heap never has an inline size that agrees, so its stored bytes need not be followed.
    const auto& gates = circuit.gates;
    for (std::size_t i = 0; i < gates.size(); ++i) {
        prefetch_ahead(gates, i);
        const CompactString& gate_name = gates[i].name;
        count += (gate_name.inline_size() == name.size()) & (gate_name.inline_word() == wanted);
    }
    return count;
}

}  // namespace circuitcore
