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

}  // namespace circuitcore::qasm2
