#pragma once

// A parameter plan: every rotation gate's parameter name compiled once into the values it
// takes from a vector of inputs, then bound to circuits again and again.
//
// - A rotation gate with an empty parameter name has no free parameter. Any other holds one
//   expression per value (expr/name_text.h): as many as its arity for a gate in the table.
// - The inputs are the names of `parameters.paras` in their order when there are any (an
//   expression may then name no other); else the names the expressions use, in order of first
//   use.
// - A circuit fits the plan when it has as many gates and its rotation gates stand at the same
//   places with the same gate and parameter names, byte for byte. Only such a circuit is bound.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/expr/affine.h"
#include "core/expr/program.h"
#include "core/records.h"

namespace circuitcore {

class PlanError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class ParameterPlan {
public:
    // Throws PlanError naming the gate (and the column of its parameter name) that has no plan.
    explicit ParameterPlan(const CircuitData& circuit);

    std::size_t num_inputs() const { return name_ends_.size(); }
    std::string_view name(std::size_t input) const;

    // The rotation gates with a parameter name, by their place in the circuit.
    std::vector<std::uint32_t> named_gates() const;
    // Values of one set over those gates.
    std::size_t num_values() const { return slots_.size(); }

    // Per value of each named gate, in gate order: value = inputs[index] * scale + offset.
    // Throws PlanError naming the first gate and column whose expression is not so.
    struct AffineMap {
        std::vector<std::int64_t> index;
        std::vector<double> scale;
        std::vector<double> offset;
    };
    AffineMap affine() const;

    // A gate's list of one value per set, and the input it copies.
    struct Column {
        double* out;
        std::uint32_t source;
    };

    // Kept by the caller between binds, so that a bind allocates nothing once they are grown.
    struct Scratch {
        std::vector<double> staged;  // the values of the slots that are not copies, set-major
        std::vector<double> table;   // the inputs, for programs, when not already doubles in a row
        std::vector<double> stack;
        std::vector<ParameterValues> fresh;    // lists made before the first write
        std::vector<std::uint32_t> fresh_for;  // the planned gate each is for
        std::vector<Column> columns;           // a batch's copies, written in place
        std::vector<ParameterValues> kept;     // one set: what the gates of one value held
    };

    // `sets` sets of inputs, input i of set s at data[s * set_stride + i * input_stride].
    template <typename T>
    struct Inputs {
        const T* data;
        std::ptrdiff_t set_stride;
        std::ptrdiff_t input_stride;
        std::size_t sets;
    };

    // Binds the sets of inputs. One set, not a batch: a gate of one value takes it as a float.
    // A batch (even of one set): each gate takes a list of sets × its values, set after set;
    // a gate without a parameter name takes its first set of arity values again for each set,
    // when it holds as many.
    // All or nothing: every value is computed and checked first; a fault raises PlanError
    // naming the input or the gate, a circuit that does not fit raises PlanError, and the
    // circuit is then as it was. Clears the binding state; its tensor is released last.
    void bind(CircuitData& circuit, const Inputs<double>& inputs, bool batch,
              Scratch& scratch) const;
    void bind(CircuitData& circuit, const Inputs<float>& inputs, bool batch,
              Scratch& scratch) const;

    // Throws PlanError saying how `circuit` differs, when it does not fit.
    void check_fits(const CircuitData& circuit) const;

private:
    enum class Rule : std::uint8_t { Copy, MulAdd, Constant, Program };

    struct Slot {
        Rule rule;
        std::uint32_t program_begin = 0;  // Program: ops_[program_begin, program_end)
        std::uint32_t program_end = 0;
        expr::Affine affine;  // MulAdd: exact; Constant: its value in offset
    };

    // A rotation gate. Named: its values are slots_[first_slot, + width); else `width` is its
    // arity.
    struct PlannedGate {
        std::uint32_t gate;  // its place in the circuit
        std::uint32_t first_slot;
        std::uint32_t width;
        bool named;
        bool copy = false;  // named, of one value, a copy of an input
        // Of one value: the input it copies, or the index of its staged slot.
        std::uint32_t source = 0;
    };

    // What check_fits compares of a rotation gate, kept apart from the arrays the binds walk.
    struct FitNames {
        CompactString name;
        CompactString param_name;
    };

    // A slot that is not a copy, its values computed before the write: staged[index * sets, +
    // sets) for the slot of `staged_slots_[index]`.
    struct StagedSlot {
        std::uint32_t slot;
        std::uint32_t planned;
        std::uint32_t column;  // which of its gate's expressions
    };

    friend class PlanInputs;

    std::string gate_label(std::size_t planned) const;
    std::string expression_label(std::size_t planned, std::size_t column) const;
    [[noreturn]] void refuse_fit(const CircuitData& circuit) const;
    template <typename Each>
    void walk_fitting(const CircuitData& circuit, Each&& each) const;
    template <typename T>
    void bind_from(CircuitData& circuit, const Inputs<T>& inputs, bool batch,
                   Scratch& scratch) const;
    template <typename T>
    void write_singles(CircuitData& circuit, const Inputs<T>& inputs, Scratch& scratch) const;
    template <typename T>
    void compute(const Inputs<T>& inputs, bool batch, Scratch& scratch) const;
    template <typename T>
    void gather(const PlannedGate& planned, const Inputs<T>& inputs, const Scratch& scratch,
                double* out) const;
    template <typename T>
    void stage(std::uint32_t planned, const CircuitData& circuit, const Inputs<T>& inputs,
               bool batch, Scratch& scratch) const;
    template <typename T>
    void write(std::uint32_t planned, CircuitData& circuit, const Inputs<T>& inputs, bool batch,
               Scratch& scratch) const;

    std::size_t num_gates_ = 0;
    std::size_t num_programs_ = 0;
    std::vector<PlannedGate> planned_;  // every rotation gate, in circuit order
    std::vector<FitNames> fit_names_;   // by planned gate
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> staged_of_slot_;  // a slot's index in staged_slots_
    std::vector<StagedSlot> staged_slots_;
    std::size_t num_single_ = 0;         // named gates of one value
    std::vector<std::uint32_t> multi_;   // named gates of more values, by planned index
    std::vector<std::uint32_t> others_;  // every planned gate but the single copies
    std::vector<expr::ExprOp> ops_;
    // The inputs' names, one after another.
    std::string names_;
    std::vector<std::size_t> name_ends_;
};

}  // namespace circuitcore
