/*
 * Turns the rotation gates of a circuit into a reusable plan, then writes new parameter values
 * into circuits of the same shape. The constructor reads the expressions in the gates' parameter
 * names, numbers their inputs through PlanInputs, and gives each expression a slot whose rule says
 * how its value is obtained. A bind first computes the values that are not plain copies into the
 * caller's Scratch, next walks the gates to check them against the plan while making the lists it
 * will need, and then writes. A refused bind throws before the circuit changes or, for one set,
 * after putting back what it had written.
 */
#include "core/plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

#include "core/binding.h"
#include "core/expr/builder.h"
#include "core/expr/name_text.h"
#include "core/gate_table.h"
#include "core/name_hash.h"
#include "core/user_text.h"

namespace circuitcore {

namespace {

// bind_from's size limit also counts on 4 as the largest arity, so raising it means changing
// `kept` in repeat_first_set and `widest` there together.
static_assert(std::ranges::all_of(kArityTable, [](const ArityRow& row) { return row.arity <= 4; }),
              "repeat_first_set keeps a gate's first set of values on the stack");

// A process-wide random key: texts from a file cannot be chosen to share a bucket.
std::uint64_t hash_key() {
    // A function-local static is initialised once, even when several threads arrive together, so
    // tables made later in the process hash with the same key.
    static const std::uint64_t key = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device() ^ 0x9E3779B97F4A7C15ull;
    }();
    return key;
}

// Gives the shortest text that reads back as the same double, for error messages. Such a text has
// at most 24 characters, so 32 are enough and `error` needs no test.
std::string shown(double value) {
    if (std::isnan(value)) return "nan";  // whatever its sign bit
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

// Where expression `index` of a parameter name begins: past `index` commas outside
// parentheses (names hold none of these characters).
std::size_t expression_start(std::string_view text, std::size_t index) {
    // With "a, f(b,c), d" and index 2, the comma at 1 brings index to 1, the one at 6 is skipped
    // at depth 1, and the one at 9 brings it to 0; the blank is passed and 11, the place of d, is
    // returned.
    std::size_t depth = 0;
    for (std::size_t at = 0; at < text.size() && index > 0; ++at) {
        if (text[at] == '(') ++depth;
        if (text[at] == ')' && depth > 0) --depth;
        if (text[at] == ',' && depth == 0 && --index == 0) {
            ++at;
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
            return at;
        }
    }
    // Reached for index 0, where the loop does not run, and for a text with too few commas; both
    // point at the start of the text.
    return 0;
}

}  // namespace

// The inputs while a plan is made: an open-addressed table of their numbers by name.
class PlanInputs final : public expr::InputNames {
public:
    PlanInputs(ParameterPlan& plan, bool fixed) : plan_(plan), fixed_(fixed), key_(hash_key()) {
        // The bucket count must stay a power of two, since probing masks the hash with the count
        // minus one. It starts at 64 and is only ever doubled.
        buckets_.assign(64, 0);
    }

    // Adds `name`; false when it is there already.
    bool add(std::string_view name) {
        const std::uint64_t hash = name_hash(name, key_);
        // The bucket found here is handed on to the private add, so a new name is probed for once.
        // The pointer holds only until the table grows.
        std::uint32_t* bucket = find(name, hash);
        if (*bucket != 0) return false;
        add(name, hash, bucket);
        return true;
    }

    // Called back by the expression reader for a name it meets. A known name gives its number; a
    // new one takes the next number, so without paras the inputs are numbered by first appearance.
    // With paras the set is closed and a new name is an error.
    std::uint32_t input_of(std::string_view name, std::size_t offset) override {
        const std::uint64_t hash = name_hash(name, key_);
        std::uint32_t* bucket = find(name, hash);
        if (*bucket != 0) return *bucket - 1;
        if (fixed_) {
            // `offset` counts from the start of the text given to reading(), which therefore has
            // to be called before each text is read.
            throw expr::NameTextError(expr::column_of(text_, offset),
                                      quoted_excerpt(name) +
                                          " is not one of the circuit's parameters "
                                          "(parameters.paras)");
        }
        return add(name, hash, bucket);
    }

    // Room for about `count` inputs. A quarter full at most: a vector's runs of buckets
    // (core/name_hash.h) then seldom meet.
    void reserve(std::size_t count) {
        plan_.name_ends_.reserve(count);
        hashes_.reserve(count);
        // For a count of 100 the loop goes 64, 128, 256, 512, the first size not below 400.
        std::size_t buckets = buckets_.size();
        while (buckets < 4 * count) buckets *= 2;
        if (buckets != buckets_.size()) {
            // The buckets are emptied first because rehash() places the inputs afresh from their
            // kept hashes; the names need not be hashed again.
            buckets_.assign(buckets, 0);
            rehash();
        }
    }

    // The text being read, for columns.
    void reading(std::string_view text) { text_ = text; }

private:
    // Adds the new `name` in `bucket`, which find() gave; returns its number.
    std::uint32_t add(std::string_view name, std::uint64_t hash, std::uint32_t* bucket) {
        // A bucket holds the input's number plus one, with 0 for empty, so that sum has to fit 32
        // bits.
        if (plan_.name_ends_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
            throw PlanError("more than 4294967294 parameter names");
        }
        // Names lie end to end in one string and only their ends are kept. This, the end and the
        // hash must be appended together, as the three are read by the same input number.
        plan_.names_.append(name);
        plan_.name_ends_.push_back(plan_.names_.size());
        hashes_.push_back(hash);
        const auto input = static_cast<std::uint32_t>(hashes_.size() - 1);
        *bucket = input + 1;
        // Comes after the bucket is written, because growing reallocates the table and leaves
        // `bucket` dangling. At 64 buckets the 17th name gives 68 > 64 and doubles them to 128.
        if (4 * hashes_.size() > buckets_.size()) grow();
        return input;
    }

    // Linear probing: returns the bucket that holds `name`, or the empty one where it belongs. The
    // loop ends because at least three quarters of the buckets are empty. Hashes are compared
    // first, so texts are compared only when the full 64 bits agree.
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
        buckets_.assign(buckets_.size() * 2, 0);
        rehash();
    }

    // Expects the buckets to be all zero. The inputs have distinct names, so looking for an empty
    // bucket is enough and no text is compared. `input` counts from 1 because that is the form
    // stored.
    void rehash() {
        const std::size_t mask = buckets_.size() - 1;
        for (std::uint32_t input = 1; input <= hashes_.size(); ++input) {
            std::size_t at = hashes_[input - 1] & mask;
            while (buckets_[at] != 0) at = (at + 1) & mask;
            buckets_[at] = input;
        }
    }

    // Names go straight into the plan being built, so the table can compare against plan_.name()
    // without a second copy of the texts.
    ParameterPlan& plan_;
    bool fixed_;  // the inputs are the paras', and no other
    std::uint64_t key_;
    std::vector<std::uint32_t> buckets_;  // an input's number + 1; 0: empty
    std::vector<std::uint64_t> hashes_;   // by input
    // A view, not a copy: the text must outlive the reading of it.
    std::string_view text_;
};

// Paras are entered before any gate is read, so their order fixes the input numbers, and a
// parameter that no gate uses still takes a number and needs a value at each bind. Without paras,
// the names in the gates define the inputs.
ParameterPlan::ParameterPlan(const CircuitData& circuit) : num_gates_(circuit.gates.size()) {
    // PlannedGate keeps a gate's place in the circuit as 32 bits.
    if (num_gates_ > std::numeric_limits<std::uint32_t>::max()) {
        throw PlanError("a circuit of more than 4294967295 gates has no plan");
    }
    const std::vector<Parameter>& paras = circuit.parameters.paras;
    PlanInputs inputs(*this, !paras.empty());
    for (std::size_t i = 0; i < paras.size(); ++i) {
        const std::string_view name = paras[i].name;
        if (!expr::is_input_name(name)) {
            throw PlanError("parameters.paras[" + std::to_string(i) + "] has the name " +
                            quoted_excerpt(name) + ", which is no parameter name");
        }
        if (!inputs.add(name)) {
            throw PlanError("parameters.paras[" + std::to_string(i) + "] has the name " +
                            quoted_excerpt(name) + ", which an earlier one has");
        }
    }
    // Room for the common plan, a gate of one value each, made once.
    std::size_t rotations = 0;
    // `rotation` adds 0 or 1, so this counts the rotation gates.
    for (const CircuitInstruction& gate : circuit.gates) rotations += gate.rotation;
    planned_.reserve(rotations);
    fit_names_.reserve(rotations);
    slots_.reserve(rotations);
    staged_of_slot_.reserve(rotations);
    inputs.reserve(rotations);
    expr::Builder builder;
    std::vector<expr::ExprOp> program;
    std::vector<std::uint32_t> ends;
    for (std::size_t i = 0; i < circuit.gates.size(); ++i) {
        const CircuitInstruction& gate = circuit.gates[i];
        if (!gate.rotation) continue;
        const std::string_view text = gate.param.name;
        const int arity = gate_arity(gate.name);
        const auto planned = static_cast<std::uint32_t>(planned_.size());
        // The width is the gate's arity for now. A gate with a parameter name gets its number of
        // expressions below; one without keeps the arity, which a batch uses to repeat the values
        // the gate already holds.
        planned_.push_back({static_cast<std::uint32_t>(i),
                            static_cast<std::uint32_t>(slots_.size()),
                            static_cast<std::uint32_t>(arity), !text.empty()});
        fit_names_.emplace_back(gate.name, gate.param.name);
        // No slots are made for a gate without a name. It is listed in others_ alone, so a bind of
        // one set leaves its values untouched.
        if (text.empty()) {
            others_.push_back(planned);
            continue;
        }
        // `program` and `ends` are reused from gate to gate to keep their memory. The reader fills
        // one run of steps for the whole text, and `ends` says where each expression's steps stop.
        program.clear();
        ends.clear();
        inputs.reading(text);
        try {
            expr::read_name_text(text, inputs, builder, program, ends);
        } catch (const expr::NameTextError& error) {
            // The reader knows just the column; the gate's place and name are added here.
            // gate_label can be used already because planned_ and fit_names_ were extended above.
            throw PlanError(gate_label(planned) + ", column " + std::to_string(error.column) +
                            ": " + error.what());
        }
        // With an arity of 0 the count is not tested and the name may hold any number of
        // expressions. With an arity of 3, a name of two expressions is refused.
        if (arity > 0 && ends.size() != static_cast<std::size_t>(arity)) {
            throw PlanError(gate_label(planned) + " holds " + std::to_string(ends.size()) +
                            (ends.size() == 1 ? " expression" : " expressions") + " where " +
                            quoted_excerpt(gate.name.view()) + " takes " + std::to_string(arity));
        }
        planned_.back().width = static_cast<std::uint32_t>(ends.size());
        std::uint32_t begin = 0;
        for (std::size_t column = 0; column < ends.size(); ++column) {
            const std::span<const expr::ExprOp> steps(program.data() + begin, ends[column] - begin);
            begin = ends[column];
            // fold() reduces the steps to scale * input + offset where it can. The rule starts as
            // Program and is replaced when a cheaper one gives the value.
            Slot slot{Rule::Program, 0, 0, expr::fold(steps)};
            const expr::Affine& affine = slot.affine;
            if (affine.kind == expr::Affine::Kind::Constant) {
                slot.rule = Rule::Constant;
            } else if (affine.kind == expr::Affine::Kind::Linear && affine.exact) {
                // The offset must be -0.0 and not just zero: x + -0.0 is x for every x, while -0.0
                // + 0.0 is +0.0. With an offset of +0.0 a plain copy would therefore keep a sign
                // that the expression drops.
                const bool copy =
                    affine.scale == 1.0 && affine.offset == 0.0 && std::signbit(affine.offset);
                slot.rule = copy ? Rule::Copy : Rule::MulAdd;
            } else {
                // Reached also by a linear form that is not marked exact: it runs its steps here,
                // though affine() still reports its scale and offset. The slot keeps its bounds in
                // ops_ as 32 bits, hence the limit.
                if (ops_.size() + steps.size() > std::numeric_limits<std::uint32_t>::max()) {
                    throw PlanError("the parameter names' expressions are too long");
                }
                ++num_programs_;
                slot.program_begin = static_cast<std::uint32_t>(ops_.size());
                ops_.insert(ops_.end(), steps.begin(), steps.end());
                slot.program_end = static_cast<std::uint32_t>(ops_.size());
            }
            const auto index = static_cast<std::uint32_t>(slots_.size());
            // Pushed for every slot so that it can be indexed by slot number, and before the
            // staged slot itself, whose index it then is. For a Copy slot the number belongs to no
            // value of its own and must not be used.
            staged_of_slot_.push_back(static_cast<std::uint32_t>(staged_slots_.size()));
            if (slot.rule != Rule::Copy) {
                staged_slots_.push_back({index, planned, static_cast<std::uint32_t>(column)});
            }
            slots_.push_back(slot);
        }
        PlannedGate& made = planned_.back();
        const Slot& first = slots_[made.first_slot];
        made.copy = ends.size() == 1 && first.rule == Rule::Copy;
        // `source` has two meanings, told apart by `copy`: an input number for a plain copy,
        // otherwise the row in Scratch::staged. The write loops can then skip the slot lookup.
        made.source = made.copy ? first.affine.input : staged_of_slot_[made.first_slot];
        // others_ collects what the fast column loop of a batch cannot write: gates without a
        // name, gates of several values and computed values.
        if (!made.copy) others_.push_back(planned);
        if (ends.size() == 1) {
            // This count sizes the list of kept values in write_singles, so it has to match the
            // gates that method writes: named, with a width of 1.
            ++num_single_;
        } else {
            multi_.push_back(planned);
        }
    }
}

std::string_view ParameterPlan::name(std::size_t input) const {
    // An input begins where the one before it ends. With names "a" and "bc", names_ is "abc" and
    // the ends are 1 and 3, so input 1 is the 2 characters from 1.
    const std::size_t begin = input == 0 ? 0 : name_ends_[input - 1];
    return std::string_view(names_).substr(begin, name_ends_[input] - begin);
}

// Gives places in the circuit, in circuit order, not indices into the plan.
std::vector<std::uint32_t> ParameterPlan::named_gates() const {
    std::vector<std::uint32_t> gates;
    for (const PlannedGate& planned : planned_) {
        if (planned.named) gates.push_back(planned.gate);
    }
    return gates;
}

// `planned` is an index into the plan, while the number printed is the gate's place in the
// circuit. The names come from the plan's own record, so no circuit is needed.
std::string ParameterPlan::gate_label(std::size_t planned) const {
    const FitNames& names = fit_names_[planned];
    std::string label = "gate " + std::to_string(planned_[planned].gate) + " (" +
                        quoted_excerpt(names.name.view()) + ")";
    if (!names.param_name.empty())
        label += ", parameter name " + quoted_excerpt(names.param_name.view());
    return label;
}

std::string ParameterPlan::expression_label(std::size_t planned, std::size_t column) const {
    // The plan keeps no source positions, so the column is found by scanning the name again. That
    // costs time only when an error is reported.
    const std::string_view text = fit_names_[planned].param_name.view();
    return gate_label(planned) + ", column " +
           std::to_string(expr::column_of(text, expression_start(text, column)));
}

// The entries follow the order of the slots: one for each expression, those of a gate side by
// side, and none for a gate without a name. Entry s thus describes slots_[s].
ParameterPlan::AffineMap ParameterPlan::affine() const {
    AffineMap map;
    map.index.reserve(slots_.size());
    map.scale.reserve(slots_.size());
    map.offset.reserve(slots_.size());
    for (std::size_t p = 0; p < planned_.size(); ++p) {
        const PlannedGate& planned = planned_[p];
        if (!planned.named) continue;
        for (std::uint32_t j = 0; j < planned.width; ++j) {
            const expr::Affine& affine = slots_[planned.first_slot + j].affine;
            if (affine.kind == expr::Affine::Kind::Other) {
                throw PlanError(expression_label(p, j) +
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

// One pass, one test per gate: the rotation gates must be the plan's, in its order. `each`
// sees every planned gate with its place in the circuit's.
template <typename Each>
void ParameterPlan::walk_fitting(const CircuitData& circuit, Each&& each) const {
    // Compared first because the loop below indexes `gates` up to num_gates_. refuse_fit() always
    // throws, so no call to it returns here.
    if (circuit.gates.size() != num_gates_) refuse_fit(circuit);
    // In locals: `each` changes no gate list, which the compiler cannot see.
    const CircuitInstruction* const gates = circuit.gates.data();
    const std::size_t count = planned_.size();
    std::size_t next = 0;
    for (std::size_t i = 0; i < num_gates_; ++i) {
        const CircuitInstruction& gate = gates[i];
        if (!gate.rotation) continue;
        // `next == count` has to be tested first, as it guards the reads of planned_ and
        // fit_names_ after it.
        if (next == count || planned_[next].gate != i ||
            !gate.name.same_text(fit_names_[next].name) ||
            !gate.param.name.same_text(fit_names_[next].param_name)) {
            refuse_fit(circuit);
        }
        // Runs before the later gates have been checked, so a caller whose `each` changes the
        // circuit must be able to undo it when a later gate is refused.
        each(static_cast<std::uint32_t>(next), gate);
        ++next;
    }
    // Catches planned gates left over at the end: when the last planned gate is no longer a
    // rotation gate, the loop merely skips it and no later gate shows the mismatch.
    if (next != count) refuse_fit(circuit);
}

void ParameterPlan::check_fits(const CircuitData& circuit) const {
    walk_fitting(circuit, [](std::uint32_t, const CircuitInstruction&) {});
}

// Walks the gates a second time to name the first difference, which keeps the wording out of the
// fast pass. Its tests must stay the same as those of walk_fitting, or the message would end
// without a reason.
void ParameterPlan::refuse_fit(const CircuitData& circuit) const {
    const GateList& gates = circuit.gates;
    std::string how;
    if (gates.size() != num_gates_) {
        how = "it has " + std::to_string(gates.size()) + " gates, the plan's " +
              std::to_string(num_gates_);
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < gates.size() && how.empty(); ++i) {
        const bool planned = next < planned_.size() && planned_[next].gate == i;
        if (gates[i].rotation != planned) {
            how = "gate " + std::to_string(i) + (planned ? " is not" : " is") +
                  " a rotation gate, the plan's " + (planned ? "is" : "is not");
        } else if (planned && !gates[i].name.same_text(fit_names_[next].name)) {
            how = "gate " + std::to_string(i) + " is " + quoted_excerpt(gates[i].name.view()) +
                  ", the plan's " + quoted_excerpt(fit_names_[next].name.view());
        } else if (planned && !gates[i].param.name.same_text(fit_names_[next].param_name)) {
            how = "gate " + std::to_string(i) + " has the parameter name " +
                  quoted_excerpt(gates[i].param.name.view()) + ", the plan's " +
                  quoted_excerpt(fit_names_[next].param_name.view());
        }
        next += planned;
    }
    throw PlanError("the circuit does not match the plan: " + how);
}

namespace {

// The values a gate holds, as a list.
std::span<const double> held(const ParameterValues& values) {
    // The span points into `values` in both cases and lasts only until they are changed.
    return values.is_list() ? values.list() : values.single_as_span();
}

// The first `width` of `values`, `sets` times over, into `out`.
void repeat_first_set(std::span<const double> values, std::size_t width, std::size_t sets,
                      std::vector<double>& out) {
    // Needs at least `width` values. For 1, 2, 3, 4 with a width of 2 and 3 sets, `out` becomes 1,
    // 2, 1, 2, 1, 2.
    double kept[4];  // a gate's arity, at most 4: `values` may be the list being rewritten
    std::copy(values.data(), values.data() + width, kept);
    out.clear();
    for (std::size_t b = 0; b < sets; ++b) out.insert(out.end(), kept, kept + width);
}

// x - x is 0 for a finite x and NaN for any other, and NaN stays in a sum: four sums, side
// by side, keep the loop free of branches and let the compiler pair them in vector registers.
template <typename T>
bool all_finite(const T* values, std::size_t count, std::ptrdiff_t stride) {
    // Depends on IEEE arithmetic: a build option that lets the compiler assume finite values would
    // turn x - x into 0 and make this test pass for anything.
    T sums[4] = {};
    std::size_t i = 0;
    if (stride == 1) {
        for (; i + 4 <= count; i += 4) {
            for (std::size_t lane = 0; lane < 4; ++lane) {
                sums[lane] += values[i + lane] - values[i + lane];
            }
        }
    }
    // Takes the last one to three values of a contiguous run, or all of them when the stride is
    // not 1.
    for (; i < count; ++i) {
        const T value = values[static_cast<std::ptrdiff_t>(i) * stride];
        sums[0] += value - value;
    }
    return std::isfinite(sums[0] + sums[1] + sums[2] + sums[3]);
}

}  // namespace

template <typename T>
void ParameterPlan::compute(const Inputs<T>& inputs, bool batch, Scratch& scratch) const {
    // Works on the inputs and Scratch alone, without the circuit, so whatever is thrown from here
    // leaves the gates unchanged.
    const std::size_t sets = inputs.sets;
    const std::size_t width = num_inputs();
    // The products are formed in signed arithmetic, so a stride may be negative.
    const auto at = [&](std::size_t set, std::size_t input) -> double {
        return inputs.data[static_cast<std::ptrdiff_t>(set) * inputs.set_stride +
                           static_cast<std::ptrdiff_t>(input) * inputs.input_stride];
    };
    for (std::size_t set = 0; set < sets; ++set) {
        if (all_finite(inputs.data + static_cast<std::ptrdiff_t>(set) * inputs.set_stride, width,
                       inputs.input_stride)) {
            continue;
        }
        // The quick test tells only that something in the set is not finite; this second look
        // finds the first such input for the message.
        for (std::size_t i = 0; i < width; ++i) {
            if (!std::isfinite(at(set, i))) {
                throw PlanError("the value of " + quoted_excerpt(name(i)) +
                                (batch ? " in set " + std::to_string(set) : std::string()) +
                                " is " + shown(at(set, i)) + ": values must be finite");
            }
        }
    }
    // One row of `sets` values for each staged slot: the value of staged slot i in set b lies at
    // sets * i + b. gather() and write_singles() read it by that rule.
    scratch.staged.resize(sets * staged_slots_.size());
    // The evaluator reads a set's inputs one after another, as doubles: made so once, when
    // they are not, and only for programs.
    const double* table = nullptr;
    std::ptrdiff_t table_stride = 0;
    if (num_programs_ > 0) {
        // A compile-time test, because the assignment below would not compile for float. Doubles
        // that already lie side by side are read where they are, without a copy.
        if constexpr (std::is_same_v<T, double>) {
            if (inputs.input_stride == 1) {
                table = inputs.data;
                table_stride = inputs.set_stride;
            }
        }
        if (table == nullptr) {
            // Copied set after set: input i of set b lies at b * width + i.
            scratch.table.resize(sets * width);
            for (std::size_t set = 0; set < sets; ++set) {
                for (std::size_t i = 0; i < width; ++i) scratch.table[set * width + i] = at(set, i);
            }
            table = scratch.table.data();
            table_stride = static_cast<std::ptrdiff_t>(width);
        }
    }
    for (std::size_t index = 0; index < staged_slots_.size(); ++index) {
        const StagedSlot& staged = staged_slots_[index];
        const Slot& slot = slots_[staged.slot];
        const expr::Affine& affine = slot.affine;
        double* const out = scratch.staged.data() + sets * index;
        expr::Fault fault = expr::Fault::None;
        std::size_t set = 0;
        switch (slot.rule) {
            // The offset alone is the value. `continue` goes on with the next staged slot and
            // passes over the fault report below.
            case Rule::Constant:
                std::fill(out, out + sets, affine.offset);
                continue;
            case Rule::MulAdd:
                for (; set < sets; ++set) {
                    // With a scale of 2 and an offset of 1, the values 0.5 and 1 give 2 and 3.
                    // Finite inputs can still overflow, so each result is tested.
                    out[set] = at(set, affine.input) * affine.scale + affine.offset;
                    if (!std::isfinite(out[set])) {
                        fault = expr::Fault::NotFinite;
                        // Leaves `set` at the failing set, which the report below names and whose
                        // value it shows.
                        break;
                    }
                }
                break;
            // Only Program slots come here: Copy slots are not staged, and the two other rules
            // have their own cases.
            default: {
                const std::span<const expr::ExprOp> program(ops_.data() + slot.program_begin,
                                                            slot.program_end - slot.program_begin);
                for (; set < sets; ++set) {
                    fault = expr::evaluate(program,
                                           table + static_cast<std::ptrdiff_t>(set) * table_stride,
                                           scratch.stack, out[set]);
                    // The evaluator may report no fault and yet give a value that is not finite,
                    // so the result gets the same test as under MulAdd.
                    if (fault == expr::Fault::None && !std::isfinite(out[set])) {
                        fault = expr::Fault::NotFinite;
                    }
                    if (fault != expr::Fault::None) break;
                }
                break;
            }
        }
        if (fault != expr::Fault::None) {
            std::string message = expression_label(staged.planned, staged.column);
            if (batch) message += ", set " + std::to_string(set);
            message += std::string(": ") + expr::fault_message(fault);
            if (fault == expr::Fault::NotFinite) message += " (" + shown(out[set]) + ")";
            throw PlanError(message);
        }
    }
}

template <typename T>
void ParameterPlan::gather(const PlannedGate& planned, const Inputs<T>& inputs,
                           const Scratch& scratch, double* out) const {
    // Fills sets * width values, set after set: with a width of 3, the second value of set 1 goes
    // to out[4]. compute() must have run with these inputs, since values other than copies are
    // taken from its rows.
    const std::size_t sets = inputs.sets;
    const std::size_t k = planned.width;
    if (k == 1 && slots_[planned.first_slot].rule == Rule::Copy) {
        // The commonest gate: a column of the inputs.
        const T* in =
            inputs.data + static_cast<std::ptrdiff_t>(slots_[planned.first_slot].affine.input) *
                              inputs.input_stride;
        const std::ptrdiff_t stride = inputs.set_stride;
        for (std::size_t b = 0; b < sets; ++b) out[b] = in[static_cast<std::ptrdiff_t>(b) * stride];
        return;
    }
    for (std::size_t j = 0; j < k; ++j) {
        const std::uint32_t index = planned.first_slot + static_cast<std::uint32_t>(j);
        const Slot& slot = slots_[index];
        if (slot.rule == Rule::Copy) {
            const T* in =
                inputs.data + static_cast<std::ptrdiff_t>(slot.affine.input) * inputs.input_stride;
            for (std::size_t b = 0; b < sets; ++b) {
                out[b * k + j] = in[static_cast<std::ptrdiff_t>(b) * inputs.set_stride];
            }
        } else {
            // Here the slot is not a Copy, so its entry in staged_of_slot_ is a real row.
            const double* in = scratch.staged.data() + sets * staged_of_slot_[index];
            for (std::size_t b = 0; b < sets; ++b) out[b * k + j] = in[b];
        }
    }
}

// Makes the list a gate is to take, when it holds none of that length that can be written in
// place: before the first write, so that running out of memory changes nothing.
template <typename T>
void ParameterPlan::stage(std::uint32_t index, const CircuitData& circuit, const Inputs<T>& inputs,
                          bool batch, Scratch& scratch) const {
    const PlannedGate& planned = planned_[index];
    const ParameterValues& values = circuit.gates[planned.gate].param.values;
    const std::size_t size = inputs.sets * planned.width;
    if (planned.named) {
        // A list of the right length is left for write() to overwrite, so nothing has to be made.
        if (values.is_list() && values.list().size() == size) return;
        // The evaluator's stack serves as a buffer here; compute() has finished with it by now.
        scratch.stack.resize(size);
        gather(planned, inputs, scratch, scratch.stack.data());
    } else {
        const std::span<const double> first = held(values);
        // A gate without a name keeps its values when one set is bound, and also when it holds
        // fewer values than one set takes.
        if (!batch || planned.width == 0 || first.size() < planned.width) return;
        if (values.is_list() && first.size() == size) {
            // write() will fill this buffer after the point where the bind may no longer fail, so
            // its memory has to be obtained now.
            scratch.stack.reserve(size);  // rewritten in place, in this room
            return;
        }
        repeat_first_set(first, planned.width, inputs.sets, scratch.stack);
    }
    scratch.fresh.push_back(ParameterValues::list_of(scratch.stack));
    // fresh and fresh_for run in parallel: entry i of one is the list for the planned gate in
    // entry i of the other.
    scratch.fresh_for.push_back(index);
}

// Writes a gate's list in place, when it holds one of the length it takes; else stage() made
// its list, which the write moves in, or (a gate without a name) it is left as it is.
template <typename T>
void ParameterPlan::write(std::uint32_t index, CircuitData& circuit, const Inputs<T>& inputs,
                          bool batch, Scratch& scratch) const {
    const PlannedGate& planned = planned_[index];
    ParameterValues& values = circuit.gates[planned.gate].param.values;
    const std::size_t size = inputs.sets * planned.width;
    // The same length test as in stage(): what it passed over as ready is written here, and what
    // it made a list for is skipped.
    if (!values.is_list() || values.list().size() != size) return;
    if (planned.named) {
        gather(planned, inputs, scratch, values.writable_list().data());
    } else if (batch && planned.width > 0) {
        // Its first set, again in every later one, within the room stage() reserved.
        repeat_first_set(values.list(), planned.width, inputs.sets, scratch.stack);
        // The lengths are equal, so assign_list() copies into the existing memory and allocates
        // nothing.
        values.assign_list(scratch.stack);
    }
}

// One set: the fit pass writes each gate of one value as it goes, the lines of its record
// still at hand, and keeps the value it held; a gate that does not fit puts them all back.
template <typename T>
void ParameterPlan::write_singles(CircuitData& circuit, const Inputs<T>& inputs,
                                  Scratch& scratch) const {
    // Sized before the walk, so that keeping an old value needs no memory while gates are being
    // changed.
    scratch.kept.resize(num_single_);
    ParameterValues* const kept = scratch.kept.data();
    CircuitInstruction* const gates = circuit.gates.data();
    std::size_t written = 0;
    bool lists = false;
    try {
        walk_fitting(circuit, [&](std::uint32_t index, const CircuitInstruction& gate) {
            const PlannedGate& planned = planned_[index];
            if (!planned.named) return;
            if (planned.width != 1) {
                const ParameterValues& values = gate.param.values;
                // A gate of several values is not written during the walk. Its list is made now if
                // needed, and bind_from writes it once the whole circuit is known to fit.
                if (!values.is_list() || values.list().size() != planned.width) {
                    stage(index, circuit, inputs, false, scratch);
                }
                return;
            }
            ParameterValues& values = gates[planned.gate].param.values;
            if (values.is_list()) {
                lists = true;
                // Moving the old list out keeps its heap memory alive, so putting it back cannot
                // fail for lack of memory.
                kept[written] = std::move(values);
            } else {
                kept[written] = values.single();
            }
            // There is one set, so set_stride plays no part, and each staged row is a single
            // value: `source` indexes staged directly.
            values =
                planned.copy
                    ? static_cast<double>(inputs.data[static_cast<std::ptrdiff_t>(planned.source) *
                                                      inputs.input_stride])
                    : scratch.staged[planned.source];
            ++written;
        });
    } catch (...) {
        // Reached for a gate that does not fit and when stage() runs out of memory. The values
        // were kept in plan order, so walking planned_ with the same test of name and width pairs
        // each with its gate; the count stops at the last one written.
        std::size_t back = 0;
        for (const PlannedGate& planned : planned_) {
            if (back == written) break;
            if (planned.named && planned.width == 1) {
                gates[planned.gate].param.values = std::move(kept[back++]);
            }
        }
        scratch.fresh.clear();
        scratch.fresh_for.clear();
        throw;
    }
    // The lists a batch left, freed now rather than at the next bind.
    if (lists) std::fill(scratch.kept.begin(), scratch.kept.end(), ParameterValues());
}

template <typename T>
void ParameterPlan::bind_from(CircuitData& circuit, const Inputs<T>& inputs, bool batch,
                              Scratch& scratch) const {
    // Every list a bind makes holds sets × at most this many values (4: the largest arity, of
    // a gate without a name): a count past what a vector holds would wrap.
    const std::size_t widest = std::max({slots_.size(), num_inputs(), std::size_t{4}});
    if (inputs.sets > std::vector<double>().max_size() / widest) {
        throw PlanError("a batch of " + std::to_string(inputs.sets) +
                        " sets is more than a list of values can hold");
    }
    // Has to come before the walk, because stage() and write_singles() already read the computed
    // rows.
    compute(inputs, batch, scratch);
    scratch.fresh.clear();
    scratch.fresh_for.clear();
    // The fit check's pass also finds the gates whose list must be made before the write: a
    // batch's every gate, one set's gates of more values.
    const std::size_t sets = inputs.sets;
    scratch.columns.clear();
    if (batch) {
        scratch.columns.reserve(planned_.size());  // once: a bind in place allocates nothing
        walk_fitting(circuit, [&](std::uint32_t index, const CircuitInstruction& gate) {
            const PlannedGate& planned = planned_[index];
            const ParameterValues& values = gate.param.values;
            // A named gate whose list has the right length needs no new one. If it is a copy, its
            // list is noted for the column loop; otherwise it is left to the loop over others_.
            if (!planned.named || !values.is_list() ||
                values.list().size() != sets * planned.width) {
                stage(index, circuit, inputs, batch, scratch);
            } else if (planned.copy) {
                // Written below without a second walk over the gates: nothing runs in between
                // that could move the list.
                scratch.columns.push_back(
                    {circuit.gates[planned.gate].param.values.writable_list().data(),
                     planned.source});
            }
        });
    } else {
        // The gates of one value are already written when this returns, with multi_ and the fresh
        // lists still to come. If it throws, it has put the old values back.
        write_singles(circuit, inputs, scratch);
    }
    // Nothing from here on fails or runs code of the caller's: the circuit is written whole.
    const ForeignReference released = clear_binding_state(circuit);
    // `released` is a named local, so what it holds is let go when the method ends, after the last
    // list is in place.
    CircuitInstruction* const gates = circuit.gates.data();
    const T* const data = inputs.data;
    const std::ptrdiff_t input_stride = inputs.input_stride;
    if (batch) {
        // The commonest gates, each a column of the inputs into the list it holds.
        const std::ptrdiff_t set_stride = inputs.set_stride;
        for (const Column& column : scratch.columns) {
            const T* const in = data + static_cast<std::ptrdiff_t>(column.source) * input_stride;
            for (std::size_t b = 0; b < sets; ++b) {
                column.out[b] = in[static_cast<std::ptrdiff_t>(b) * set_stride];
            }
        }
        // Also visits gates for which a fresh list was made. write() passes over them by their
        // length, and the loop below gives them their list.
        for (const std::uint32_t p : others_) write(p, circuit, inputs, batch, scratch);
    } else {
        for (const std::uint32_t p : multi_) write(p, circuit, inputs, batch, scratch);
    }
    for (std::size_t i = 0; i < scratch.fresh.size(); ++i) {
        // A move exchanges pointers and allocates nothing, so this step cannot run out of memory.
        gates[planned_[scratch.fresh_for[i]].gate].param.values = std::move(scratch.fresh[i]);
    }
    scratch.fresh.clear();
    scratch.fresh_for.clear();
}

// The two overloads make the compiler generate bind_from for double and for float here, where the
// template's body is visible. Float inputs are widened to double as they are read.
void ParameterPlan::bind(CircuitData& circuit, const Inputs<double>& inputs, bool batch,
                         Scratch& scratch) const {
    bind_from(circuit, inputs, batch, scratch);
}

void ParameterPlan::bind(CircuitData& circuit, const Inputs<float>& inputs, bool batch,
                         Scratch& scratch) const {
    bind_from(circuit, inputs, batch, scratch);
}

}  // namespace circuitcore
