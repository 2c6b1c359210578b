#include "core/queries.h"

#include <algorithm>

#include "core/gate_arity.h"
#include "core/prefetch.h"
#include "core/short_name.h"

namespace circuitcore {

namespace {

// Shared by a bound tensor and a raw description: the size of dimension 1, taken whole for
// three dimensions and divided by the largest arity otherwise.
std::int64_t batch_from_sizes(std::int64_t dimensions, std::int64_t dim1_size, int largest_arity) {
    if (dimensions < 2) {
        return 0;
    }
    if (dimensions == 3) {
        return std::max<std::int64_t>(dim1_size, 0);
    }
    if (dim1_size > largest_arity && dim1_size % largest_arity == 0) {
        return dim1_size / largest_arity;
    }
    return 0;
}

// Values stored in the first rotation gate, divided by the first known arity.
// Precondition: the circuit has a rotation gate (its caller found one with a known arity),
// so the search below always finds one and is not checked.
std::int64_t batch_from_gate_values(const CircuitData& circuit, int first_arity) {
    const auto first_rotation =
        std::find_if(circuit.gates.begin(), circuit.gates.end(),
                     [](const CircuitInstruction& gate) { return gate.rotation; });
    const ParameterValues& values = first_rotation->param.values;
    if (!values.is_list()) {
        return 0;
    }
    const auto count = static_cast<std::int64_t>(values.list().size());
    if (count > first_arity && count % first_arity == 0) {
        return count / first_arity;
    }
    return 0;
}

}  // namespace

std::int64_t infer_batch_size_cpp(const CircuitData& circuit,
                                  TensorSizes (*sizes_of)(const ForeignReference& tensor)) {
    int first_arity = 0;
    int largest_arity = 0;
    const auto& gates = circuit.gates;
    for (std::size_t i = 0; i < gates.size(); ++i) {
        prefetch_ahead(gates, i);
        if (!gates[i].rotation) {
            continue;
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
        return batch_from_gate_values(circuit, first_arity);
    }
    if (circuit.param_tensor) {
        const TensorSizes sizes = sizes_of(circuit.param_tensor);
        return batch_from_sizes(sizes.dimensions, sizes.dim1_size, largest_arity);
    }
    if (circuit.tensor_ptr == 0 || circuit.tensor_shape.size() < 2) {
        return 0;
    }
    return batch_from_sizes(static_cast<std::int64_t>(circuit.tensor_shape.size()),
                            circuit.tensor_shape[1], largest_arity);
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

}  // namespace circuitcore
