#pragma once

// The gate tuple, (name, target, ctrl, values, rotation[, dagger[, control_states]]): its items
// by position, which gates_to_circuit_data reads and to_gate_tuples writes.

namespace circuitcore::gate_tuple {

enum Item : int { kName, kTarget, kCtrl, kValues, kRotation, kDagger, kControlStates, kItems };

// The items up to the rotation flag are required; dagger and control states may be left out.
inline constexpr int kRequired = kRotation + 1;

inline constexpr const char* kItemNames[kItems] = {"name",     "target", "ctrl",          "values",
                                                   "rotation", "dagger", "control_states"};

}  // namespace circuitcore::gate_tuple
