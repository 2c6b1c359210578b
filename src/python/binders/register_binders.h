#pragma once

#include <pybind11/pybind11.h>

#include "python/casters.h"

namespace circuitcore {

// Adds the binder methods to the class, after its attributes.
void register_binders(pybind11::class_<CircuitData>& circuit_class);

}  // namespace circuitcore
