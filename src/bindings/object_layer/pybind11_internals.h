#pragma once

// The build-time tripwire for this folder, which reads and writes pybind11's private instance
// and internals: another pybind11 fails the build here, not at run time. After an upgrade,
// check every use of `pybind11::detail` here, then move these numbers. Every file here that
// touches them includes this header instead of <pybind11/pybind11.h>.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <type_traits>

static_assert(PYBIND11_VERSION_MAJOR == 3 && PYBIND11_VERSION_MINOR == 1 &&
                  PYBIND11_VERSION_MICRO == 0,
              "circuitcore's object layer is written for pybind11 3.1.0");
static_assert(PYBIND11_INTERNALS_VERSION == 12,
              "circuitcore's object layer is written for pybind11's internals version 12");

namespace circuitcore::pybind11_layout {

using Instance = pybind11::detail::instance;

// The simple layout of every record class (require_simple_layout): the record's address in
// `simple_value_holder[0]`, its holder after it, the weak-reference list after the union, then
// pybind11's flag bits; the owner field follows (record_views.h).
static_assert(std::is_standard_layout_v<Instance>);
static_assert(offsetof(Instance, simple_value_holder) == sizeof(PyObject));
static_assert(sizeof(Instance::simple_value_holder) ==
              sizeof(void*) * (1 + pybind11::detail::instance_simple_holder_in_ptrs()));
static_assert(offsetof(Instance, weakrefs) ==
              sizeof(PyObject) + sizeof(Instance::simple_value_holder));
static_assert(sizeof(Instance) == offsetof(Instance, weakrefs) + 2 * sizeof(void*),
              "pybind11's instance grew: check the flag bits and tp_basicsize");

}  // namespace circuitcore::pybind11_layout
