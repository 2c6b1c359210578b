// ParameterPlan, parameter_plan and bind: the Python side of core/plan.h.

#include "core/plan.h"

#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "bindings/api/registrations.h"
#include "bindings/convert/casters.h"
#include "bindings/convert/plan_values.h"
#include "bindings/object_layer/guarded_calls.h"
#include "bindings/object_layer/results.h"
#include "bindings/object_layer/sealed_types.h"
#include "bindings/torch/tensor_bridge.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// A plan together with what its binds reuse: the plan stays as compiled, while scratch and buffer
// are working memory handed from one call to the next.
struct PlanObject {
    ParameterPlan plan;
    PlanNames names;
    ParameterPlan::Scratch scratch;
    std::vector<double> buffer;
};

PlanObject make_plan(const CircuitData& circuit) { return {ParameterPlan(circuit), {}, {}, {}}; }

// The scratch is the call's own while it runs: a hook that binds with this plan again, or a
// finaliser, gets scratch of its own, and the last call to end keeps its scratch for the next.
struct TakenScratch {
    // Must stay the first member: the two below are initialised from it, in order of declaration.
    PlanObject& plan;
    ParameterPlan::Scratch scratch = std::exchange(plan.scratch, {});
    std::vector<double> buffer = std::exchange(plan.buffer, {});
    // Runs when a bind throws as well, so the storage goes back to the plan on failure too.
    ~TakenScratch() {
        plan.scratch = std::move(scratch);
        plan.buffer = std::move(buffer);
    }
};

// Reads `values` (Python code may run), then binds in one C++ call that runs none until its
// end: the addresses read are used before any other code could move what they point at.
void bind(PlanObject& self, CircuitData& circuit, const py::handle& values) {
    TakenScratch taken{self};
    const std::size_t width = self.plan.num_inputs();
    if (is_tensor(values.ptr())) {
        // The reader is lent taken.buffer, so the table may point into it; taken has to live until
        // the bind below is done.
        const TensorTable table = read_tensor_table(values.ptr(), taken.buffer);
        if (!table.problem.empty()) throw py::value_error("the tensor " + table.problem);
        // With 3 inputs, shapes (3) and (5, 3) pass, while (5) and (3, 5) are refused with both
        // the expected and the given shape at hand for the message.
        if ((table.dimensions != 1 && table.dimensions != 2) ||
            static_cast<std::size_t>(table.columns) != width) {
            throw py::value_error(shape_problem(width, static_cast<std::size_t>(table.dimensions),
                                                static_cast<std::size_t>(table.rows),
                                                static_cast<std::size_t>(table.columns)));
        }
        // Decided by the dimensions, not by the number of rows: shape (1, 3) is a batch of one
        // set, shape (3) a single set.
        const bool batch = table.dimensions == 2;
        const auto sets = static_cast<std::size_t>(table.rows);
        // The element type is known only at run time, so the address is cast here to match. The
        // strides go along, which lets values that are not contiguous be read where they lie.
        if (table.single) {
            self.plan.bind(circuit,
                           {static_cast<const float*>(table.data), table.row_stride,
                            table.column_stride, sets},
                           batch, taken.scratch);
        } else {
            self.plan.bind(circuit,
                           {static_cast<const double*>(table.data), table.row_stride,
                            table.column_stride, sets},
                           batch, taken.scratch);
        }
        return;
    }
    // Mappings and the other non-tensor arguments are read here. The object must outlive the bind,
    // which uses the values it refers to.
    const BindValues read(values.ptr(), self.plan, self.names, taken.buffer);
    if (read.single) {
        self.plan.bind(circuit, read.floats, read.batch, taken.scratch);
    } else {
        self.plan.bind(circuit, read.doubles, read.batch, taken.scratch);
    }
}

py::tuple affine_map(const PlanObject& self) {
    // Kept in a local so that its arrays outlive the spans taken of them below.
    const ParameterPlan::AffineMap map = self.plan.affine();
    const auto tensor = [](auto values) {
        // Takes over the new reference from tensor_of; null means that a Python error is set,
        // which the throw carries on.
        auto made = py::reinterpret_steal<py::object>(tensor_of(values));
        if (!made) throw py::error_already_set();
        return made;
    };
    return py::make_tuple(tensor(std::span<const std::int64_t>(map.index)),
                          tensor(std::span<const double>(map.scale)),
                          tensor(std::span<const double>(map.offset)));
}

constexpr Guard kBinding{"while binding parameters"};

}  // namespace

void register_parameter_plan(py::module_& module) {
    // No constructor is registered, so Python code gets a plan from parameter_plan.
    py::class_<PlanObject> plan(module, "ParameterPlan", sealed_type());
    def_readonly_guarded(
        plan, "names", Guard{"while reading an attribute"},
        [](PlanObject& self) {
            // self.names keeps its own reference to the tuple; borrowing adds one for the caller.
            return py::reinterpret_borrow<py::tuple>(self.names.of(self.plan));
        },
        "The inputs' names, in the order of a vector's values");
    def_readonly_guarded(
        plan, "gates", Guard{"while reading an attribute"},
        [](const PlanObject& self) { return py::tuple(py::cast(self.plan.named_gates())); },
        "The indices of the rotation gates with a parameter name, in circuit order");
    def_guarded(plan, "bind", kBinding, &bind,
                "Writes every rotation gate's values, computed from `values`");
    def_guarded(plan, "affine", Guard{"while making the affine map"}, &affine_map,
                "(index, scale, offset): every planned value as "
                "theta[:, index] * scale + offset");
    def_guarded(module, "parameter_plan", kConvertingCircuitArgument, &make_plan,
                "The circuit's parameter names compiled into a plan");
    def_guarded(
        module, "bind", kBinding,
        [](CircuitData& circuit, const py::handle& values) {
            // Checked before a plan is compiled. A list or tensor has no names to match, so the
            // message points to the plan's own bind, where order decides.
            if (!is_mapping(values.ptr())) {
                throw py::type_error(std::string("bind takes a mapping of names to numbers, "
                                                 "not ") +
                                     Py_TYPE(values.ptr())->tp_name +
                                     "; for values in the order of plan.names, use "
                                     "parameter_plan(circuit).bind");
            }
            // This plan lasts for one call, so the names are compiled anew every time; a plan from
            // parameter_plan spares repeated binds that work and keeps its scratch.
            PlanObject made = make_plan(circuit);
            bind(made, circuit, values);
        },
        "Binds a mapping of names to numbers by name");
}

}  // namespace circuitcore
