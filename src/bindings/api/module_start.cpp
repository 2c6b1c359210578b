#include <pybind11/pybind11.h>

#include <exception>
#include <stdexcept>

#include "bindings/api/registrations.h"
#include "bindings/object_layer/guarded_calls.h"
#include "core/foreign_reference.h"
#include "core/spare_block.h"

namespace circuitcore {

void start_module() {
    RecursionGuard::read_stack_limit();
    // The core holds the bound tensor, a Python object, only with the interpreter lock held.
    ForeignReference::install({[](void* object) { Py_INCREF(static_cast<PyObject*>(object)); },
                               [](void* object) { Py_DECREF(static_cast<PyObject*>(object)); }});
    // One spare for the process: both modules build gate lists (gates_to_circuit_data,
    // from_columns), and a list one of them builds is freed by the other's code as often as
    // not. pybind11's shared data, which both modules reach, holds it.
    spare_block::install(
        pybind11::get_or_create_shared_data<spare_block::Slot>("circuitcore.spare_block"));
    // A length beyond what a container can hold only comes from a sequence whose __len__
    // claims more than any memory could: that is memory exhaustion, not a bad argument.
    pybind11::register_local_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const std::length_error& error) {
            PyErr_SetString(PyExc_MemoryError, error.what());
        }
    });
}

}  // namespace circuitcore
