#include "core/openqasm/definitions.h"

namespace circuitcore::qasm2 {

Cost operator+(const Cost& left, const Cost& right) {
    Cost sum;
    for (const Limit& limit : kLimits) {
        sum.*limit.count = std::min(left.*limit.count + right.*limit.count, limit.most + 1);
    }
    return sum;
}

Cost call_cost(std::uint64_t num_params, std::uint64_t num_qubits) {
    return Cost{} + Cost{1, num_params + num_qubits, 0};  // `+` caps the count
}

void Scope::begin() {
    // A map that a wide gate grew is dropped: clearing it costs all its buckets, at every
    // later definition.
    if (names_.bucket_count() > 64) {
        names_ = decltype(names_)();
    } else {
        names_.clear();
    }
    num_params_ = 0;
    num_qubits_ = 0;
}

bool Scope::add(std::string_view name, bool parameter) {
    std::uint32_t& count = parameter ? num_params_ : num_qubits_;
    if (!names_.emplace(name, Entry{parameter, count}).second) return false;
    ++count;
    return true;
}

const std::uint32_t* Scope::number(std::string_view name, bool parameter) const {
    const auto found = names_.find(name);
    return found == names_.end() || found->second.parameter != parameter ? nullptr
                                                                         : &found->second.number;
}

void Definitions::emit(const Gate& gate, const double* params, const std::uint32_t* qubits,
                       CircuitData& circuit) {
    if (gate.kind == GateKind::Skipped) return;
    CircuitInstruction& made = circuit.gates.emplace_back();
    std::uint32_t num_ctrl = 0;
    bool takes_values = gate.num_params > 0;
    if (gate.kind == GateKind::Mapped) {
        made.name = gate.mapping->name;
        made.dagger = gate.mapping->dagger;
        num_ctrl = gate.mapping->num_ctrl;
        takes_values = takes_values && !gate.mapping->drops_params;
    } else {
        made.name = gate.name;
    }
    made.ctrl.assign_bytes(qubits, num_ctrl);
    made.target.assign_bytes(qubits + num_ctrl, gate.num_qubits - num_ctrl);
    if (takes_values) {
        made.rotation = true;
        if (gate.num_params == 1) {
            made.param.values = params[0];
        } else {
            made.param.values.assign_list({params, gate.num_params});
        }
    }
}

}  // namespace circuitcore::qasm2
