#pragma once

// The build-time tripwire for everything in this folder. The views, the type slots and the
// fast getters read and write pybind11's `detail::instance` directly, and they find classes
// and keep objects alive through pybind11's internals. Both are private to pybind11 and may
// change in any release, so the code is written against exactly one of them: another
// pybind11 fails the build here rather than misreading memory at run time. After an upgrade,
// check every use of `pybind11::detail` under src/python/object_layer/ against the new headers,
// then move these numbers.
//
// Every file that touches `pybind11::detail::instance` or the internals includes this header
// instead of <pybind11/pybind11.h>, and no file outside src/python/object_layer/ touches them.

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

// The simple layout, which every record class has (checked at registration, see
// record_type_slots.cpp): the record's address in `simple_value_holder[0]`, its holder after
// it, the weak-reference list after the union, then pybind11's flag bits. pybind11 sets
// `tp_basicsize` to `sizeof(Instance)`; a record object adds its owner field after that.
static_assert(std::is_standard_layout_v<Instance>);
static_assert(offsetof(Instance, simple_value_holder) == sizeof(PyObject));
static_assert(sizeof(Instance::simple_value_holder) ==
              sizeof(void*) * (1 + pybind11::detail::instance_simple_holder_in_ptrs()));
static_assert(offsetof(Instance, weakrefs) ==
              sizeof(PyObject) + sizeof(Instance::simple_value_holder));
static_assert(sizeof(Instance) == offsetof(Instance, weakrefs) + 2 * sizeof(void*),
              "pybind11's instance grew: check the flag bits and tp_basicsize");

}  // namespace circuitcore::pybind11_layout
