#include "bindings/api/registrations.h"
#include "bindings/object_layer/guarded_calls.h"

namespace circuitcore {

void register_gate_table(pybind11::module_& module) {
    // A name converts without running Python code; the guard is for a hook further up.
    def_guarded(module, "gate_arity", Guard{"while reading a gate name"}, &gate_arity,
                "The rotation-parameter arity of a gate name in the gate table, 0 for any other");
}

}  // namespace circuitcore
