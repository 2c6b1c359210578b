#pragma once

// The values ParameterPlan.bind takes, other than tensors (bindings/api/plan.cpp reads those):
// a mapping from name to number, a sequence of numbers in the plan's order, or an array of one
// set or of a batch (anything with the buffer protocol: a NumPy array, array.array). Reading
// them may run Python code (a mapping's hooks, an element's __float__): all of it runs here,
// before the circuit is touched.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/plan.h"

namespace circuitcore {

// The plan's inputs as Python sees them, made when first asked: a plan that is only bound
// from arrays makes no str.
class PlanNames {
public:
    // Their strs, in the order of `plan`, the plan they are of: the same tuple every time.
    const pybind11::object& of(const ParameterPlan& plan);
    // Whether `key` is one of them: a dict of them is made when first asked.
    bool has(const ParameterPlan& plan, PyObject* key);

private:
    pybind11::object names_;  // a tuple; null until made
    pybind11::object places_;
};

// Whether `values` is a mapping: a dict, or a collections.abc.Mapping.
bool is_mapping(PyObject* values);

// A table of sets of values, one value per input: read into `buffer`, or found in an array's
// memory, which it holds until it is destroyed. ValueError for a wrong length or shape, a
// missing or an unknown name; TypeError for what holds no numbers.
class BindValues {
public:
    BindValues(PyObject* values, const ParameterPlan& plan, PlanNames& names,
               std::vector<double>& buffer);

    bool batch = false;   // a 2-D table, even of one set
    bool single = false;  // float32: `floats`, else `doubles`
    ParameterPlan::Inputs<double> doubles{};
    ParameterPlan::Inputs<float> floats{};

private:
    bool read_buffer(PyObject* values, std::size_t width, std::vector<double>& buffer);

    // Released even when the constructor throws.
    struct HeldBuffer {
        Py_buffer view{};
        bool holding = false;
        HeldBuffer() = default;
        HeldBuffer(const HeldBuffer&) = delete;
        HeldBuffer& operator=(const HeldBuffer&) = delete;
        ~HeldBuffer() { release(); }
        void release() {
            if (holding) PyBuffer_Release(&view);
            holding = false;
        }
    };
    HeldBuffer held_;
};

// The message for a table of the wrong shape: `rows` is 0 for a 1-D one.
std::string shape_problem(std::size_t width, std::size_t dimensions, std::size_t rows,
                          std::size_t columns);

}  // namespace circuitcore
