#pragma once

// Classes whose objects only the modules make: `Class.__new__(Class)` raises the TypeError of
// calling the class ("...: No constructor defined!"), and `__class__` assignment raises
// TypeError. CPython lets `__class__` be assigned between classes of one layout: an object
// moved to another class would be read as that class's C++ type.

#include <pybind11/pybind11.h>

namespace circuitcore {

// Sets the two slots on a class pybind11 is making, which must have no getset of its own.
void seal(PyTypeObject* type);

// For pybind11::class_: a class sealed so.
pybind11::custom_type_setup sealed_type();

}  // namespace circuitcore
