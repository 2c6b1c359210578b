// The only source that sees torch's headers: they are large and slow to compile.

#include "python/queries/tensor_sizes.h"

#include <torch/csrc/utils/pybind.h>

namespace circuitcore {

TensorSizes read_tensor_sizes(const ForeignReference& tensor) {
    pybind11::gil_scoped_acquire gil;
    const auto converted =
        pybind11::cast<at::Tensor>(pybind11::handle(static_cast<PyObject*>(tensor.get())));
    TensorSizes sizes;
    sizes.dimensions = converted.dim();
    if (sizes.dimensions >= 2) {
        sizes.dim1_size = converted.size(1);
    }
    return sizes;
}

}  // namespace circuitcore
