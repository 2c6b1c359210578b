#pragma once

// The gates a program knows: mapped ones, opaque ones and definitions, whose bodies are kept
// as calls with their parameters as programs of the one expression engine (core/expr), and
// expanded on a stack of frames of their own. What calls cost is charged against limits.h.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/expr/program.h"
#include "core/openqasm/gate_mapping.h"
#include "core/openqasm/limits.h"
#include "core/records.h"

namespace circuitcore::qasm2 {

// What calls cost against the limits. Each count stops at its limit + 1, so that a count times
// a broadcast (under 2^32) never overflows.
struct Cost {
    std::uint64_t applications = 0;
    std::uint64_t operands = 0;
    std::uint64_t evaluations = 0;
};

struct Limit {
    std::uint64_t Cost::* count;
    std::uint64_t most;
    const char* before;  // the message, around `most`
    const char* after;
};

inline constexpr std::array<Limit, 3> kLimits{{
    {&Cost::applications, kMaxGateApplications,
     "expansion limit: this statement would take the circuit past ", " gate applications"},
    {&Cost::operands, kMaxOperands, "operand limit: this statement would take the circuit past ",
     " qubits and values in gate applications"},
    {&Cost::evaluations, kMaxEvaluations,
     "evaluation limit: this statement would take the program past ",
     " operations evaluating the parameters of definitions"},
}};
static_assert(std::ranges::all_of(kLimits, [](const Limit& limit) {
    return limit.most < std::uint64_t{1} << 31;
}));

Cost operator+(const Cost& left, const Cost& right);

// One application, carrying its qubits and values or handing them to its definition's body.
Cost call_cost(std::uint64_t num_params, std::uint64_t num_qubits);

enum class GateKind : std::uint8_t { Mapped, Opaque, Defined, Skipped };

struct Gate {
    std::string_view name;
    GateKind kind;
    std::uint32_t num_params;
    std::uint32_t num_qubits;
    const GateMapping* mapping = nullptr;
    // Defined: its calls, body_calls[body_begin, body_end).
    std::uint32_t body_begin = 0;
    std::uint32_t body_end = 0;
    // What one call costs, itself and its expansion counted.
    Cost cost{};
};

// A call inside a definition: its parameters as expressions over the definition's
// parameters, its qubits as the definition's qubit numbers.
struct BodyCall {
    std::uint32_t gate;
    std::uint32_t exprs_begin;   // `gate.num_params` entries of body_exprs
    std::uint32_t qubits_begin;  // `gate.num_qubits` entries of body_qubits
};

struct ExprRange {
    std::uint32_t begin;
    std::uint32_t end;
};

// The names of the definition being read: its parameters and its qubits, each numbered.
class Scope {
public:
    void begin();
    // False when the name is already in the scope.
    bool add(std::string_view name, bool parameter);
    // The number of the parameter (or qubit) `name`, or null.
    const std::uint32_t* number(std::string_view name, bool parameter) const;
    std::uint32_t num_params() const { return num_params_; }
    std::uint32_t num_qubits() const { return num_qubits_; }

private:
    struct Entry {
        bool parameter;
        std::uint32_t number;
    };
    std::unordered_map<std::string_view, Entry> names_;
    std::uint32_t num_params_ = 0;
    std::uint32_t num_qubits_ = 0;
};

class Definitions {
public:
    std::vector<Gate> gates;
    std::vector<BodyCall> body_calls;
    std::vector<ExprRange> body_exprs;
    std::vector<expr::ExprOp> body_ops;
    std::vector<std::uint32_t> body_qubits;

    // The first limit that `times` calls costing `each` would take the program past, or null.
    // Each count is at most 2^31 and `times` under 2^32: no product overflows.
    const Limit* passed_limit(const Cost& each, std::uint64_t times) const {
        for (const Limit& limit : kLimits) {
            if (each.*limit.count * times > limit.most - spent_.*limit.count) return &limit;
        }
        return nullptr;
    }
    void spend(const Cost& each, std::uint64_t times) {
        for (const Limit& limit : kLimits) spent_.*limit.count += each.*limit.count * times;
    }

    // Calls `leaf(gate, values, qubits)` for each gate that is not a definition the call of
    // gate `index` applies, in order. The first fault met evaluating a parameter stops it.
    template <typename Leaf>
    expr::Fault expand(std::uint32_t index, const double* params, const std::uint32_t* qubits,
                       Leaf&& leaf);

    // The gate, appended to `circuit` (nothing for a Skipped one). Inline: once per call read.
    static void emit(const Gate& gate, const double* params, const std::uint32_t* qubits,
                     CircuitData& circuit);

private:
    struct Frame {
        std::uint32_t gate;
        std::uint32_t next;  // the next of its body's calls
        std::size_t params_at;
        std::size_t qubits_at;
    };

    Cost spent_;
    std::vector<Frame> frames_;
    std::vector<double> frame_params_;
    std::vector<std::uint32_t> frame_qubits_;
    std::vector<double> values_;
    std::vector<double> stack_;
    std::vector<std::uint32_t> mapped_;
};

// Definitions only call earlier ones, so the stack is at most as deep as there are
// definitions.
template <typename Leaf>
expr::Fault Definitions::expand(std::uint32_t index, const double* params,
                                const std::uint32_t* qubits, Leaf&& leaf) {
    frames_.clear();
    frame_params_.clear();
    frame_qubits_.clear();
    const Gate& top = gates[index];
    frame_params_.insert(frame_params_.end(), params, params + top.num_params);
    frame_qubits_.insert(frame_qubits_.end(), qubits, qubits + top.num_qubits);
    frames_.push_back({index, top.body_begin, 0, 0});
    while (!frames_.empty()) {
        const Frame frame = frames_.back();
        const Gate& gate = gates[frame.gate];
        if (frame.next == gate.body_end) {
            frames_.pop_back();
            frame_params_.resize(frame.params_at);
            frame_qubits_.resize(frame.qubits_at);
            continue;
        }
        ++frames_.back().next;
        const BodyCall& call = body_calls[frame.next];
        const Gate& callee = gates[call.gate];
        values_.resize(callee.num_params);
        for (std::uint32_t p = 0; p < callee.num_params; ++p) {
            const ExprRange& range = body_exprs[call.exprs_begin + p];
            const expr::Fault fault =
                expr::evaluate({body_ops.data() + range.begin, body_ops.data() + range.end},
                               frame_params_.data() + frame.params_at, stack_, values_[p]);
            if (fault != expr::Fault::None) return fault;
        }
        mapped_.resize(callee.num_qubits);
        for (std::uint32_t q = 0; q < callee.num_qubits; ++q) {
            mapped_[q] = frame_qubits_[frame.qubits_at + body_qubits[call.qubits_begin + q]];
        }
        if (callee.kind != GateKind::Defined) {
            leaf(callee, values_.data(), mapped_.data());
            continue;
        }
        const std::size_t params_at = frame_params_.size();
        const std::size_t qubits_at = frame_qubits_.size();
        frame_params_.insert(frame_params_.end(), values_.begin(), values_.end());
        frame_qubits_.insert(frame_qubits_.end(), mapped_.begin(), mapped_.end());
        frames_.push_back({call.gate, callee.body_begin, params_at, qubits_at});
    }
    return expr::Fault::None;
}

inline void Definitions::emit(const Gate& gate, const double* params, const std::uint32_t* qubits,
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
