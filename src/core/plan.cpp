#include "core/plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

#include "core/binding.h"
#include "core/gate_table.h"
#include "core/expr/builder.h"
#include "core/expr/name_text.h"

namespace circuitcore {

namespace {

static_assert(std::ranges::all_of(kArityTable, [](const ArityRow& row) { return row.arity <= 4; }),
              "repeat_first_set keeps a gate's first set of values on the stack");

// A process-wide random key: texts from a file cannot be chosen to share a bucket.
std::uint64_t hash_key() {
    static const std::uint64_t key = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device() ^ 0x9E3779B97F4A7C15ull;
    }();
    return key;
}

std::uint64_t mixed(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

std::uint64_t hash_of(std::string_view text, std::uint64_t key) {
    std::uint64_t h = key ^ (text.size() * 0x94D049BB133111EBull);
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        h = mixed(h ^ word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, text.data() + at, text.size() - at);
    return mixed(h ^ tail ^ key);
}

std::string quoted(std::string_view text) { return "'" + expr::excerpt(text) + "'"; }

std::string shown(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

// Where expression `index` of a parameter name begins: past `index` commas outside
// parentheses (names hold none of these characters).
std::size_t expression_start(std::string_view text, std::size_t index) {
    std::size_t depth = 0;
    for (std::size_t at = 0; at < text.size() && index > 0; ++at) {
        if (text[at] == '(') ++depth;
        if (text[at] == ')' && depth > 0) --depth;
        if (text[at] == ',' && depth == 0 && --index == 0) return at + 1;
    }
    return 0;
}

}  // namespace

// The inputs while a plan is made: an open-addressed table of their numbers by name.
class PlanInputs final : public expr::InputNames {
public:
    PlanInputs(ParameterPlan& plan, bool fixed) : plan_(plan), fixed_(fixed), key_(hash_key()) {
        buckets_.assign(64, 0);
    }

    // Adds `name`; false when it is there already.
    bool add(std::string_view name) {
        const std::uint64_t hash = hash_of(name, key_);
        std::uint32_t* bucket = find(name, hash);
        if (*bucket != 0) return false;
        if (plan_.name_ends_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
            throw PlanError("more than 4294967294 parameter names");
        }
        plan_.names_.append(name);
        plan_.name_ends_.push_back(plan_.names_.size());
        hashes_.push_back(hash);
        *bucket = static_cast<std::uint32_t>(plan_.name_ends_.size());
        if (2 * hashes_.size() > buckets_.size()) grow();
        return true;
    }

    std::uint32_t input_of(std::string_view name, std::size_t offset) override {
        const std::uint64_t hash = hash_of(name, key_);
        const std::uint32_t found = *find(name, hash);
        if (found != 0) return found - 1;
        if (fixed_) {
            throw expr::NameTextError(expr::column_of(text_, offset),
                                      quoted(name) + " is not one of the circuit's parameters "
                                                     "(parameters.paras)");
        }
        add(name);
        return static_cast<std::uint32_t>(plan_.name_ends_.size() - 1);
    }

    // The text being read, for columns.
    void reading(std::string_view text) { text_ = text; }

private:
    std::uint32_t* find(std::string_view name, std::uint64_t hash) {
        const std::size_t mask = buckets_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            std::uint32_t& bucket = buckets_[at];
            if (bucket == 0 || (hashes_[bucket - 1] == hash && plan_.name(bucket - 1) == name)) {
                return &bucket;
            }
        }
    }

    void grow() {
        std::vector<std::uint32_t> old(buckets_.size() * 2, 0);
        old.swap(buckets_);
        const std::size_t mask = buckets_.size() - 1;
        for (std::uint32_t input = 1; input <= hashes_.size(); ++input) {
            std::size_t at = hashes_[input - 1] & mask;
            while (buckets_[at] != 0) at = (at + 1) & mask;
            buckets_[at] = input;
        }
    }

    ParameterPlan& plan_;
    bool fixed_;  // the inputs are the paras', and no other
    std::uint64_t key_;
    std::vector<std::uint32_t> buckets_;  // an input's number + 1; 0: empty
    std::vector<std::uint64_t> hashes_;   // by input
    std::string_view text_;
};

ParameterPlan::ParameterPlan(const CircuitData& circuit) : num_gates_(circuit.gates.size()) {
    if (num_gates_ > std::numeric_limits<std::uint32_t>::max()) {
        throw PlanError("a circuit of more than 4294967295 gates has no plan");
    }
    const std::vector<Parameter>& paras = circuit.parameters.paras;
    PlanInputs inputs(*this, !paras.empty());
    for (std::size_t i = 0; i < paras.size(); ++i) {
        const std::string_view name = paras[i].name;
        if (!expr::is_input_name(name)) {
            throw PlanError("parameters.paras[" + std::to_string(i) + "] has the name " +
                            quoted(name) + ", which is no parameter name");
        }
        if (!inputs.add(name)) {
            throw PlanError("parameters.paras[" + std::to_string(i) + "] has the name " +
                            quoted(name) + ", which an earlier one has");
        }
    }
    expr::Builder builder;
    std::vector<expr::ExprOp> program;
    std::vector<std::uint32_t> ends;
    for (std::size_t i = 0; i < circuit.gates.size(); ++i) {
        const CircuitInstruction& gate = circuit.gates[i];
        if (!gate.rotation) continue;
        const std::string_view text = gate.param.name;
        PlannedGate& planned = planned_.emplace_back(PlannedGate{
            static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(slots_.size()),
            static_cast<std::uint32_t>(gate_arity(gate.name)), !text.empty(), gate.name,
            gate.param.name});
        if (text.empty()) continue;
        program.clear();
        ends.clear();
        inputs.reading(text);
        try {
            expr::read_name_text(text, inputs, builder, program, ends);
        } catch (const expr::NameTextError& error) {
            throw PlanError(gate_label(planned) + ", column " + std::to_string(error.column) +
                            ": " + error.what());
        }
        const int arity = gate_arity(gate.name);
        if (arity > 0 && ends.size() != static_cast<std::size_t>(arity)) {
            throw PlanError(gate_label(planned) + " holds " + std::to_string(ends.size()) +
                            (ends.size() == 1 ? " expression" : " expressions") + " where " +
                            std::string(gate.name.view()) + " takes " + std::to_string(arity));
        }
        planned.width = static_cast<std::uint32_t>(ends.size());
        std::uint32_t begin = 0;
        for (const std::uint32_t end : ends) {
            const std::span<const expr::ExprOp> steps(program.data() + begin, end - begin);
            Slot slot{Rule::Program, 0, 0, 0, expr::fold(steps)};
            begin = end;
            const expr::Affine& affine = slot.affine;
            if (affine.kind == expr::Affine::Kind::Constant) {
                slot.rule = Rule::Constant;
            } else if (affine.kind == expr::Affine::Kind::Linear && affine.exact) {
                slot.rule = affine.scale == 1.0 && std::signbit(affine.offset) &&
                                    affine.offset == 0.0
                                ? Rule::Copy
                                : Rule::MulAdd;
            } else {
                ++num_programs_;
                if (ops_.size() + steps.size() > std::numeric_limits<std::uint32_t>::max()) {
                    throw PlanError("the parameter names' expressions are too long");
                }
                slot.program_begin = static_cast<std::uint32_t>(ops_.size());
                ops_.insert(ops_.end(), steps.begin(), steps.end());
                slot.program_end = static_cast<std::uint32_t>(ops_.size());
            }
            if (slot.rule != Rule::Copy) {
                slot.staged = static_cast<std::uint32_t>(num_staged_++);
            }
            slots_.push_back(slot);
        }
    }
}

std::string_view ParameterPlan::name(std::size_t input) const {
    const std::size_t begin = input == 0 ? 0 : name_ends_[input - 1];
    return std::string_view(names_).substr(begin, name_ends_[input] - begin);
}

std::vector<std::uint32_t> ParameterPlan::named_gates() const {
    std::vector<std::uint32_t> gates;
    for (const PlannedGate& planned : planned_) {
        if (planned.named) gates.push_back(planned.gate);
    }
    return gates;
}

std::string ParameterPlan::gate_label(const PlannedGate& planned) const {
    std::string label = "gate " + std::to_string(planned.gate) + " (" +
                        expr::excerpt(planned.name.view()) + ")";
    if (planned.named) label += ", parameter name " + quoted(planned.param_name.view());
    return label;
}

ParameterPlan::AffineMap ParameterPlan::affine() const {
    AffineMap map;
    map.index.reserve(slots_.size());
    map.scale.reserve(slots_.size());
    map.offset.reserve(slots_.size());
    for (const PlannedGate& planned : planned_) {
        if (!planned.named) continue;
        for (std::uint32_t j = 0; j < planned.width; ++j) {
            const expr::Affine& affine = slots_[planned.first_slot + j].affine;
            if (affine.kind == expr::Affine::Kind::Other) {
                const std::string_view text = planned.param_name.view();
                throw PlanError(gate_label(planned) + ", column " +
                                std::to_string(expr::column_of(text, expression_start(text, j))) +
                                ": the expression is not affine in one parameter "
                                "(scale * parameter + offset)");
            }
            map.index.push_back(affine.input);
            map.scale.push_back(affine.scale);
            map.offset.push_back(affine.offset);
        }
    }
    return map;
}

void ParameterPlan::check_fits(const CircuitData& circuit) const {
    const GateList& gates = circuit.gates;
    if (gates.size() != num_gates_) {
        throw PlanError("the circuit does not match the plan: it has " +
                        std::to_string(gates.size()) + " gates, the plan's " +
                        std::to_string(num_gates_));
    }
    std::size_t at = 0;
    for (const PlannedGate& planned : planned_) {
        for (; at < planned.gate; ++at) {
            if (gates[at].rotation) {
                throw PlanError("the circuit does not match the plan: gate " +
                                std::to_string(at) + " is a rotation gate, the plan's is not");
            }
        }
        const CircuitInstruction& gate = gates[at++];
        if (!gate.rotation) {
            throw PlanError("the circuit does not match the plan: gate " +
                            std::to_string(planned.gate) + " is not a rotation gate, the plan's is");
        }
        if (!gate.name.same_text(planned.name) || !gate.param.name.same_text(planned.param_name)) {
            throw PlanError("the circuit does not match the plan: gate " +
                            std::to_string(planned.gate) +
                            " has another name or parameter name than the plan's");
        }
    }
    for (; at < gates.size(); ++at) {
        if (gates[at].rotation) {
            throw PlanError("the circuit does not match the plan: gate " + std::to_string(at) +
                            " is a rotation gate, the plan's is not");
        }
    }
}

namespace {

// The values a gate holds, as a list.
std::span<const double> held(const ParameterValues& values) {
    return values.is_list() ? values.list() : values.single_as_span();
}

// The first `width` of `values`, `sets` times over, into `out`.
void repeat_first_set(std::span<const double> values, std::size_t width, std::size_t sets,
                      std::vector<double>& out) {
    double kept[4];  // a gate's arity, at most 4: `values` may be the list being rewritten
    std::copy(values.data(), values.data() + width, kept);
    out.clear();
    for (std::size_t b = 0; b < sets; ++b) out.insert(out.end(), kept, kept + width);
}

}  // namespace

template <typename T>
void ParameterPlan::compute(const Inputs<T>& inputs, bool batch, Scratch& scratch) const {
    const std::size_t sets = inputs.sets;
    for (std::size_t set = 0; set < sets; ++set) {
        const T* row = inputs.data + static_cast<std::ptrdiff_t>(set) * inputs.set_stride;
        bool finite = true;
        for (std::size_t i = 0; i < num_inputs(); ++i) {
            finite &= std::isfinite(row[static_cast<std::ptrdiff_t>(i) * inputs.input_stride]);
        }
        if (finite) continue;
        for (std::size_t i = 0; i < num_inputs(); ++i) {
            const double value = row[static_cast<std::ptrdiff_t>(i) * inputs.input_stride];
            if (!std::isfinite(value)) {
                throw PlanError("the value of " + quoted(name(i)) +
                                (batch ? " in set " + std::to_string(set) : std::string()) +
                                " is " + shown(value) + ": values must be finite");
            }
        }
    }
    scratch.staged.resize(sets * num_staged_);
    double* const staged = scratch.staged.data();
    // The evaluator reads a set's inputs one after another, as doubles: made so once, when
    // they are not, and only for programs.
    const double* table = nullptr;
    std::ptrdiff_t table_stride = 0;
    if (num_programs_ > 0) {
        if constexpr (std::is_same_v<T, double>) {
            table = inputs.data;
            table_stride = inputs.set_stride;
        }
        if (table == nullptr || inputs.input_stride != 1) {
            scratch.table.resize(sets * num_inputs());
            for (std::size_t set = 0; set < sets; ++set) {
                for (std::size_t i = 0; i < num_inputs(); ++i) {
                    scratch.table[set * num_inputs() + i] =
                        inputs.data[static_cast<std::ptrdiff_t>(set) * inputs.set_stride +
                                    static_cast<std::ptrdiff_t>(i) * inputs.input_stride];
                }
            }
            table = scratch.table.data();
            table_stride = static_cast<std::ptrdiff_t>(num_inputs());
        }
    }
    for (const PlannedGate& planned : planned_) {
        if (!planned.named) continue;
        for (std::size_t j = 0; j < planned.width; ++j) {
            const Slot& slot = slots_[planned.first_slot + j];
            if (slot.rule == Rule::Copy) continue;
            const expr::Affine& affine = slot.affine;
            double* const out = staged + sets * slot.staged;
            expr::Fault fault = expr::Fault::None;
            std::size_t set = 0;
            for (; set < sets && fault == expr::Fault::None; ++set) {
                const T* in = inputs.data + static_cast<std::ptrdiff_t>(set) * inputs.set_stride;
                double& value = out[set];
                switch (slot.rule) {
                    case Rule::Constant:
                        value = affine.offset;
                        continue;
                    case Rule::MulAdd:
                        value = static_cast<double>(
                                    in[static_cast<std::ptrdiff_t>(affine.input) *
                                       inputs.input_stride]) *
                                    affine.scale +
                                affine.offset;
                        break;
                    default:
                        fault = expr::evaluate(
                            {ops_.data() + slot.program_begin, ops_.data() + slot.program_end},
                            table + static_cast<std::ptrdiff_t>(set) * table_stride,
                            scratch.stack, value);
                        break;
                }
                if (fault == expr::Fault::None && !std::isfinite(value)) {
                    fault = expr::Fault::NotFinite;
                }
            }
            if (fault != expr::Fault::None) {
                --set;
                const std::string_view text = planned.param_name.view();
                std::string message =
                    gate_label(planned) + ", column " +
                    std::to_string(expr::column_of(text, expression_start(text, j)));
                if (batch) message += ", set " + std::to_string(set);
                message += std::string(": ") + expr::fault_message(fault);
                if (fault == expr::Fault::NotFinite) message += " (" + shown(out[set]) + ")";
                throw PlanError(message);
            }
        }
    }
}

template <typename T>
void ParameterPlan::gather(const PlannedGate& planned, const Inputs<T>& inputs,
                           const Scratch& scratch, double* out) const {
    const std::size_t sets = inputs.sets;
    const std::size_t k = planned.width;
    for (std::size_t j = 0; j < k; ++j) {
        const Slot& slot = slots_[planned.first_slot + j];
        if (slot.rule == Rule::Copy) {
            const T* in = inputs.data + static_cast<std::ptrdiff_t>(slot.affine.input) *
                                            inputs.input_stride;
            for (std::size_t b = 0; b < sets; ++b) {
                out[b * k + j] = in[static_cast<std::ptrdiff_t>(b) * inputs.set_stride];
            }
        } else {
            const double* in = scratch.staged.data() + sets * slot.staged;
            for (std::size_t b = 0; b < sets; ++b) out[b * k + j] = in[b];
        }
    }
}

template <typename T>
void ParameterPlan::stage(const CircuitData& circuit, const Inputs<T>& inputs, bool batch,
                          Scratch& scratch) const {
    scratch.fresh.clear();
    scratch.fresh_for.clear();
    const std::size_t sets = inputs.sets;
    for (std::size_t p = 0; p < planned_.size(); ++p) {
        const PlannedGate& planned = planned_[p];
        const ParameterValues& values = circuit.gates[planned.gate].param.values;
        const std::size_t size = sets * planned.width;
        if (planned.named) {
            if ((!batch && planned.width == 1) ||
                (values.is_list() && values.list().size() == size)) {
                continue;
            }
            scratch.stack.resize(size);
            gather(planned, inputs, scratch, scratch.stack.data());
        } else {
            const std::span<const double> first = held(values);
            if (!batch || planned.width == 0 || first.size() < planned.width) continue;
            if (values.is_list() && first.size() == size) {
                scratch.stack.reserve(size);  // rewritten in place, in this room
                continue;
            }
            repeat_first_set(first, planned.width, sets, scratch.stack);
        }
        scratch.fresh.push_back(ParameterValues::list_of(scratch.stack));
        scratch.fresh_for.push_back(static_cast<std::uint32_t>(p));
    }
}

template <typename T>
void ParameterPlan::bind_from(CircuitData& circuit, const Inputs<T>& inputs, bool batch,
                              Scratch& scratch) const {
    compute(inputs, batch, scratch);
    check_fits(circuit);
    stage(circuit, inputs, batch, scratch);
    // Nothing from here on fails or runs code of the caller's: the circuit is written whole.
    const ForeignReference released = clear_binding_state(circuit);
    const std::size_t sets = inputs.sets;
    std::size_t fresh = 0;
    for (std::size_t p = 0; p < planned_.size(); ++p) {
        const PlannedGate& planned = planned_[p];
        ParameterValues& values = circuit.gates[planned.gate].param.values;
        if (fresh < scratch.fresh_for.size() && scratch.fresh_for[fresh] == p) {
            values = std::move(scratch.fresh[fresh++]);
        } else if (planned.named) {
            if (batch || planned.width != 1) {
                gather(planned, inputs, scratch, values.writable_list().data());
            } else if (const Slot& slot = slots_[planned.first_slot]; slot.rule == Rule::Copy) {
                values = static_cast<double>(
                    inputs.data[static_cast<std::ptrdiff_t>(slot.affine.input) * inputs.input_stride]);
            } else {
                values = scratch.staged[slot.staged];
            }
        } else if (batch && planned.width > 0 && held(values).size() >= planned.width) {
            // A list of sets × arity already: its first set, again in every later one.
            repeat_first_set(values.list(), planned.width, sets, scratch.stack);
            values.assign_list(scratch.stack);
        }
    }
    scratch.fresh.clear();
    scratch.fresh_for.clear();
}

void ParameterPlan::bind(CircuitData& circuit, const Inputs<double>& inputs, bool batch,
                         Scratch& scratch) const {
    bind_from(circuit, inputs, batch, scratch);
}

void ParameterPlan::bind(CircuitData& circuit, const Inputs<float>& inputs, bool batch,
                         Scratch& scratch) const {
    bind_from(circuit, inputs, batch, scratch);
}

}  // namespace circuitcore
