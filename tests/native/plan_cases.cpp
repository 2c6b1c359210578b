// Cases for parameter plans (src/core/plan.h): every value through each rule, tables of any
// stride and of float, the write whole or not at all when memory runs out, the bound tensor
// released after the write, and the fit check.

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "core/name_hash.h"
#include "core/plan.h"
#include "core_cases.h"

namespace {

using cases::Failure;
using circuitcore::CircuitData;
using circuitcore::CircuitInstruction;
using circuitcore::ForeignReference;
using circuitcore::ParameterPlan;
using circuitcore::ParameterValues;
using circuitcore::PlanError;

// `values` converts from a plain double to a single value, while list_of makes a list; the two
// stay distinct through every comparison below.
CircuitInstruction gate(std::string_view name, std::string_view param_name, ParameterValues values,
                        bool rotation = true) {
    CircuitInstruction made;
    made.name = name;
    made.rotation = rotation;
    made.param.name = param_name;
    made.param.values = std::move(values);
    return made;
}

// Named gates of one and of three values, one of two through programs, a gate without a
// name, and one that is no rotation.
CircuitData planned_circuit() {
    // The named gates start at 9.0, which a bind must replace, and the nameless RZ at 0.25, which
    // it must keep. H has neither a name nor values.
    CircuitData circuit;
    circuit.gates.push_back(gate("RX", "a", 9.0));
    circuit.gates.push_back(gate("H", "", ParameterValues::list_of({}), false));
    circuit.gates.push_back(gate("U3", "a, 2*b + 1, pi", 9.0));
    circuit.gates.push_back(gate("RZ", "", 0.25));
    circuit.gates.push_back(gate("MYGATE", "sin(a) * b, b / 3", 9.0));
    return circuit;
}

// Copies the values, so that the result still shows the earlier state after a bind has changed the
// circuit.
std::vector<ParameterValues> values_of(const CircuitData& circuit) {
    std::vector<ParameterValues> values;
    for (const CircuitInstruction& instruction : circuit.gates) {
        values.push_back(instruction.param.values);
    }
    return values;
}

// A single value and a list of one are different even when the number is equal, so a bind that
// changed only the form would be noticed.
bool same_values(const ParameterValues& a, const ParameterValues& b) {
    if (a.is_list() != b.is_list()) return false;
    if (!a.is_list()) return a.single() == b.single();
    return std::vector<double>(a.list().begin(), a.list().end()) ==
           std::vector<double>(b.list().begin(), b.list().end());
}

// `before` is a values_of copy of the same circuit, so index i means the same gate in both.
bool unchanged(const CircuitData& circuit, const std::vector<ParameterValues>& before) {
    const std::vector<ParameterValues> now = values_of(circuit);
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!same_values(now[i], before[i])) return false;
    }
    return now.size() == before.size();
}

// A single value does not pass for a list of one.
bool holds(const ParameterValues& values, const std::vector<double>& list) {
    return values.is_list() &&
           std::vector<double>(values.list().begin(), values.list().end()) == list;
}

void plan_computes_every_value_through_each_rule() {
    // Declared first and so destroyed last, once the circuit, the plan and the scratch have given
    // back their blocks.
    const cases::NoLeak no_leak;
    CircuitData circuit = planned_circuit();
    const ParameterPlan plan(circuit);
    // Inputs are numbered by first use across the whole circuit: a from RX, then b from U3. pi is
    // a constant and gets no number.
    CHECK(plan.num_inputs() == 2 && plan.name(0) == "a" && plan.name(1) == "b");
    // One value for RX, three for U3 and two for MYGATE; the nameless RZ is not counted.
    CHECK(plan.num_values() == 6);
    ParameterPlan::Scratch scratch;
    const double a = 0.3, b = -1.7;
    const std::vector<double> one = {a, b};
    // The table is given as its data, the step between sets, the step between inputs and the
    // number of sets. The flag false binds one set without a batch, which leaves RX a single
    // value.
    plan.bind(circuit, {one.data(), 2, 1, 1}, false, scratch);
    CHECK(!circuit.gates[0].param.values.is_list() && circuit.gates[0].param.values.single() == a);
    CHECK(holds(circuit.gates[2].param.values, {a, 2 * b + 1, std::numbers::pi}));
    CHECK(!circuit.gates[3].param.values.is_list());  // no name: left, for one set
    CHECK(holds(circuit.gates[4].param.values, {std::sin(a) * b, b / 3}));

    // Two sets as floats, in a table whose sets are columns: a stride of one between sets.
    const std::vector<float> table = {1.5f, 2.5f, -0.5f, 4.0f};  // a: 1.5, 2.5; b: -0.5, 4
    // Input i of set s lies at s * 1 + i * 2, so b of set 1 is table[3] = 4. The floats have exact
    // binary values, so widening them to double adds no error to the comparisons.
    plan.bind(circuit, {table.data(), 1, 2, 2}, true, scratch);
    CHECK(holds(circuit.gates[0].param.values, {1.5, 2.5}));
    // A gate's values lie set after set: {1.5, 0, pi} for the first, then {2.5, 9, pi} for the
    // second.
    CHECK(holds(circuit.gates[2].param.values,
                {1.5, 2 * -0.5 + 1, std::numbers::pi, 2.5, 2 * 4.0 + 1, std::numbers::pi}));
    // In a batch the nameless gate needs a value per set too, so its 0.25 is repeated.
    CHECK(holds(circuit.gates[3].param.values, {0.25, 0.25}));
    CHECK(holds(circuit.gates[4].param.values,
                {std::sin(1.5) * -0.5, -0.5 / 3, std::sin(2.5) * 4.0, 4.0 / 3}));
    // The same shape again writes in place and allocates nothing.
    const long before = cases::allocations;
    plan.bind(circuit, {table.data(), 1, 2, 2}, true, scratch);
    CHECK(cases::allocations == before);
}

void plan_writes_whole_or_not_at_all_when_memory_runs_out() {
    const cases::NoLeak no_leak;
    CircuitData circuit = planned_circuit();
    const ParameterPlan plan(circuit);
    const std::vector<double> sets = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    const std::vector<ParameterValues> before = values_of(circuit);
    // Each round fails one allocation later than the round before, and after every failure all
    // gates must still hold their old values, not only those the bind had yet to reach.
    long taken = cases::under_every_failure(
        [&] {
            // Made anew in each round: a scratch kept from an earlier one would already have its
            // room, and its allocations would no longer be there to fail.
            ParameterPlan::Scratch scratch;
            plan.bind(circuit, {sets.data(), 2, 1, 3}, true, scratch);
        },
        [&] { return unchanged(circuit, before); });
    // A count above zero proves that at least one failure was tried; with none, the check of
    // unchanged values would not have run.
    CHECK(taken > 0 && holds(circuit.gates[3].param.values, {0.25, 0.25, 0.25}));
    // The second round starts from the batched lists and goes back to single values, so the state
    // to preserve is taken again.
    const std::vector<ParameterValues> batched = values_of(circuit);
    taken = cases::under_every_failure(
        [&] {
            ParameterPlan::Scratch scratch;
            plan.bind(circuit, {sets.data(), 2, 1, 1}, false, scratch);
        },
        [&] { return unchanged(circuit, batched); });
    CHECK(taken > 0 && circuit.gates[0].param.values.single() == 1.0);
}

// Counted as the Python side counts the bound tensor; notes the first gate's value when its
// last reference goes.
struct Watched {
    // Starts at the one reference that the circuit takes over.
    int references = 1;
    const CircuitData* circuit = nullptr;
    // Stays 0.0 if the tensor is not released at all.
    double value_at_release = 0.0;
};

void plan_releases_the_bound_tensor_after_the_write() {
    // Installs how references to a foreign object are counted: the first function adds one, the
    // second drops one. The last drop reads the first gate at that very moment, which shows
    // whether the values were already written.
    ForeignReference::install({[](void* object) { ++static_cast<Watched*>(object)->references; },
                               [](void* object) {
                                   auto* watched = static_cast<Watched*>(object);
                                   if (--watched->references == 0) {
                                       watched->value_at_release =
                                           watched->circuit->gates[0].param.values.single();
                                   }
                               }});
    CircuitData circuit = planned_circuit();
    const ParameterPlan plan(circuit);
    Watched tensor{1, &circuit};
    // adopt takes over the existing reference without adding one, so the count stays 1 and a
    // single drop in bind brings it to 0.
    circuit.param_tensor = ForeignReference::adopt(&tensor);
    circuit.tensor_bound = true;
    ParameterPlan::Scratch scratch;
    const std::vector<double> one = {5.0, 6.0};
    plan.bind(circuit, {one.data(), 2, 1, 1}, false, scratch);
    // 5.0 is the newly bound value of a; a release before the write would have recorded the old
    // 9.0.
    CHECK(tensor.references == 0 && tensor.value_at_release == 5.0);
    CHECK(!circuit.tensor_bound && !circuit.param_tensor);
}

void plan_refuses_a_circuit_that_does_not_fit() {
    const cases::NoLeak no_leak;
    // The circuit is a temporary that is gone after this line, so the plan has to work from what
    // it keeps itself.
    const ParameterPlan plan(planned_circuit());
    // Takes a copy, so the caller's circuit stays as it was. The result is true only if bind
    // throws PlanError and leaves the values and the tensor fields as they were.
    const auto refused = [&](CircuitData circuit) {
        // Marks the tensor fields with values that a bind would clear, so a refusal that comes too
        // late shows up.
        circuit.tensor_bound = true;
        circuit.tensor_ptr = 7;
        const std::vector<ParameterValues> before = values_of(circuit);
        ParameterPlan::Scratch scratch;
        const std::vector<double> one = {1.0, 2.0};
        try {
            plan.bind(circuit, {one.data(), 2, 1, 1}, false, scratch);
        } catch (const PlanError& error) {
            CHECK(std::string(error.what()).starts_with("the circuit does not match the plan: "));
            return unchanged(circuit, before) && circuit.tensor_bound && circuit.tensor_ptr == 7;
        }
        return false;
    };
    CircuitData circuit = planned_circuit();
    // Still three values from the same two inputs, so only the comparison of the name's text can
    // tell the difference.
    circuit.gates[2].param.name = "a, 2*b + 1, pi/2";
    CHECK(refused(circuit));
    circuit = planned_circuit();
    circuit.gates[0].name = "RY";
    CHECK(refused(circuit));
    circuit = planned_circuit();
    // From here the rotation flag alone differs, first set on a gate that lacked it, then cleared
    // on one that had it.
    circuit.gates[1].rotation = true;
    CHECK(refused(circuit));
    circuit = planned_circuit();
    circuit.gates[3].rotation = false;
    CHECK(refused(circuit));
    circuit = planned_circuit();
    // The extra gate is no rotation and has no name, yet a different number of gates is refused.
    circuit.gates.push_back(gate("H", "", 0.0, false));
    CHECK(refused(circuit));
    circuit = planned_circuit();
    // A name past the inline limit, equal but for its last byte.
    circuit.gates[4].param.name = "sin(a) * b, b / 4";
    CHECK(refused(circuit));
    // Another circuit with the same rotation gates fits.
    circuit = planned_circuit();
    // A target qubit plays no part in the values, so this difference must not be refused.
    circuit.gates[1].target.push_back(3);
    ParameterPlan::Scratch scratch;
    const std::vector<double> one = {1.0, 2.0};
    plan.bind(circuit, {one.data(), 2, 1, 1}, false, scratch);
    CHECK(circuit.gates[0].param.values.single() == 1.0);
}

// A key that drops out for some texts lets a file choose names that share a bucket.
void plan_name_hash_takes_the_key_at_every_length() {
    // Sizes 0 to 24 cover the empty text and lengths on both sides of 8 and 16, where a hash that
    // reads words may change its path.
    for (std::size_t size = 0; size <= 24; ++size) {
        const std::string text(size, 'a');
        CHECK(circuitcore::name_hash(text, 1) != circuitcore::name_hash(text, 2));
        // The index has size % 19 + 1 digits, from 1 to 19: size 18 gives 19 digits, and size 19
        // starts again at 1. Names of this form are hashed at 4 to 22 bytes.
        const std::string element = "v[" + std::string(size % 19 + 1, '7') + "]";
        CHECK(circuitcore::name_hash(element, 1) != circuitcore::name_hash(element, 2));
    }
}

// A case above runs only through its entry here; its key is also the name it is listed under.
const cases::Table kCases = {
    {"plan_computes_every_value_through_each_rule", plan_computes_every_value_through_each_rule},
    {"plan_name_hash_takes_the_key_at_every_length", plan_name_hash_takes_the_key_at_every_length},
    {"plan_writes_whole_or_not_at_all_when_memory_runs_out",
     plan_writes_whole_or_not_at_all_when_memory_runs_out},
    {"plan_releases_the_bound_tensor_after_the_write",
     plan_releases_the_bound_tensor_after_the_write},
    {"plan_refuses_a_circuit_that_does_not_fit", plan_refuses_a_circuit_that_does_not_fit},
};

}  // namespace

// Returns a reference to the one table of this source, which lives until the program ends; callers
// need no copy.
const cases::Table& cases::plan_cases() { return kCases; }
