// The only source that sees torch's headers: they are large and slow to compile.

#include "bindings/torch/tensor_bridge.h"

#include <ATen/ops/empty.h>
#include <torch/csrc/Dtype.h>
#include <torch/csrc/DynamicTypes.h>
#include <torch/csrc/autograd/python_variable.h>
#include <torch/csrc/utils/disable_torch_function.h>
#include <torch/csrc/utils/pybind.h>

#include <cstring>
#include <sstream>

namespace circuitcore {

// The type test has to come first: it looks at the object's real type, so the cast below is
// reached only by a torch.Tensor or an instance of a subclass.
TensorSizes read_tensor_sizes(const ForeignReference& tensor) {
    const pybind11::handle object(static_cast<PyObject*>(tensor.get()));
    // torch's caster asks isinstance(), which a class attribute `__class__` can fool.
    if (!PyObject_TypeCheck(object.ptr(), reinterpret_cast<PyTypeObject*>(THPVariableClass))) {
        throw pybind11::cast_error(
            "Unable to cast Python instance of type " +
            pybind11::str(pybind11::type::handle_of(object)).cast<std::string>() +
            " to C++ type 'at::Tensor'");
    }
    const auto converted = pybind11::cast<at::Tensor>(object);
    TensorSizes sizes;
    sizes.dimensions = converted.dim();
    // Below two dimensions there is no dimension 1 to ask for, and dim1_size keeps its default.
    if (sizes.dimensions >= 2) {
        sizes.dim1_size = converted.size(1);
    }
    return sizes;
}

// Checks go from the object to its layout, its shape and its storage bounds, and the first that
// fails returns with `problem` set and `data` still null. `dtype` is filled in before the shape
// check, so a tensor refused for its shape still reports it.
TensorMemory read_tensor_memory(PyObject* object) {
    TensorMemory memory;
    if (!THPVariable_CheckExact(object)) {
        memory.problem = "is not a plain torch.Tensor";
        return memory;
    }
    const at::Tensor& tensor = THPVariable_Unpack(object);
    // A tensor whose sizes or data a Python subclass supplies would run its hooks.
    if (tensor.layout() != at::kStrided || tensor.key_set().has(c10::DispatchKey::Python) ||
        tensor.device().type() != at::kCPU || !tensor.has_storage()) {
        std::ostringstream where;
        where << "must be a dense CPU tensor, not " << tensor.layout() << " on " << tensor.device();
        memory.problem = where.str();
        return memory;
    }
    memory.dtype = torch::getTHPDtype(tensor.scalar_type())->name;  // as `torch.<name>` prints it
    if (tensor.dim() != 1) {
        std::string shape = "(";
        // A 2 by 3 tensor gives "(2, 3)" and a zero-dimensional one "()"; the closing bracket is
        // added in the message.
        for (std::int64_t i = 0; i < tensor.dim(); ++i) {
            shape += (i ? ", " : "") + std::to_string(tensor.size(i));
        }
        memory.problem = "must be 1-D, not of shape " + shape + ")";
        return memory;
    }
    const auto size = static_cast<std::size_t>(tensor.element_size());
    memory.count = static_cast<std::size_t>(tensor.numel());
    // torch counts strides in elements, while this field is in bytes. An expanded tensor has
    // stride 0, so all its elements share one address.
    memory.stride = static_cast<std::size_t>(tensor.stride(0)) * size;
    // `data` gives the stored values, so when this is set the reader has to flip their signs.
    memory.negated = tensor.is_neg();
    const c10::Storage& storage = tensor.storage();
    std::size_t last = 0;  // one past the last byte read
    if (memory.count == 0) {
        return memory;  // nothing is read: no address is made, as its storage may have none
    }
    // The end is (count - 1) * stride + (offset + 1) * size. Three int64 elements at offset 2 with
    // a stride of 2 elements end at 2 * 16 + 3 * 8 = 56 bytes, which the storage must hold.
    // Overflow is checked because a wrapped sum could look small enough.
    if (__builtin_mul_overflow(memory.count - 1, memory.stride, &last) ||
        __builtin_add_overflow(last, (static_cast<std::size_t>(tensor.storage_offset()) + 1) * size,
                               &last) ||
        last > storage.nbytes() || storage.data() == nullptr) {
        memory.problem = "reaches past the end of its storage";
        return memory;
    }
    memory.data = static_cast<const std::byte*>(storage.data()) +
                  static_cast<std::size_t>(tensor.storage_offset()) * size;
    return memory;
}

bool is_tensor(PyObject* object) { return THPVariable_Check(object); }

// `object` must already have passed is_tensor, since the unpacking does not check its type.
// `dimensions` is set before any refusal.
TensorTable read_tensor_table(PyObject* object, std::vector<double>& converted) {
    TensorTable table;
    const at::Tensor& tensor = THPVariable_Unpack(object);
    table.dimensions = tensor.dim();
    if (tensor.key_set().has(c10::DispatchKey::Python)) {
        table.problem =
            "is a tensor subclass whose values Python computes (__torch_dispatch__): "
            "pass a plain tensor";
        return table;
    }
    if (tensor.is_complex() || tensor.is_quantized()) {
        table.problem = std::string(tensor.is_complex() ? "must hold real numbers, not "
                                                        : "must hold plain numbers, not ") +
                        torch::getTHPDtype(tensor.scalar_type())->name;
        return table;
    }
    // Returns with no problem set and null data: the caller has to look at `dimensions` to notice
    // this case.
    if (tensor.dim() != 1 && tensor.dim() != 2) return table;
    if (tensor.layout() != at::kStrided || tensor.is_nested() || tensor.device().is_meta() ||
        !tensor.has_storage()) {
        std::ostringstream where;
        where << "must be a dense tensor with data, not " << (tensor.is_nested() ? "nested " : "")
              << tensor.layout() << " on " << tensor.device();
        table.problem = where.str();
        return table;
    }
    const bool two = tensor.dim() == 2;
    table.rows = two ? tensor.size(0) : 1;
    table.columns = tensor.size(two ? 1 : 0);
    // The last element sits at the offset plus (size - 1) * stride over the dimensions. Shape (2,
    // 3) with strides (3, 1) at offset 1 gives 1 + 3 + 2 = 6, so 7 elements must fit. An empty
    // tensor is skipped, as a size of 0 would give a negative term.
    if (tensor.numel() > 0) {
        // A view outlives a shrinking of its storage (untyped_storage().resize_()).
        std::int64_t last = tensor.storage_offset();
        for (std::int64_t d = 0; d < tensor.dim(); ++d)
            last += (tensor.size(d) - 1) * tensor.stride(d);
        const c10::Storage& storage = tensor.storage();
        if (storage.data() == nullptr ||
            static_cast<std::size_t>(last + 1) * tensor.element_size() > storage.nbytes()) {
            table.problem = "reaches past the end of its storage";
            return table;
        }
    }
    const at::ScalarType type = tensor.scalar_type();
    // A lazily negated tensor holds values of the opposite sign in memory, so it takes the copying
    // path even on the CPU.
    const bool in_place = tensor.device().type() == at::kCPU && !tensor.is_neg() &&
                          (type == at::kDouble || type == at::kFloat);
    if (in_place && tensor.numel() > 0) {
        table.single = type == at::kFloat;
        table.data = tensor.data_ptr();
        // A 1-D tensor only has row 0, so its row stride never matters. Taking torch's own strides
        // lets a transposed view be read without a copy.
        table.row_stride = two ? tensor.stride(0) : 0;
        table.column_stride = tensor.stride(two ? 1 : 0);
        return table;
    }
    // A dispatch mode would run Python code, and could give back a tensor of another size.
    const torch::DisableTorchDispatch no_modes;
    // detach() keeps autograd from recording the conversion, resolve_neg() applies a pending
    // negation, and contiguous() puts the elements in row-major order, which the single memcpy and
    // the strides below rely on.
    const at::Tensor copy = tensor.detach().resolve_neg().to(at::kCPU, at::kDouble).contiguous();
    converted.resize(static_cast<std::size_t>(copy.numel()));
    if (!converted.empty()) {
        std::memcpy(converted.data(), copy.const_data_ptr<double>(),
                    converted.size() * sizeof(double));
    }
    // The table now points into the caller's vector, which must outlive it and not be resized
    // meanwhile. In a table of 3 columns, row 1, column 2 is element 1 * 3 + 2 = 5.
    table.data = converted.data();
    table.row_stride = table.columns;
    table.column_stride = 1;
    return table;
}

namespace {

// `type` must be the torch type of `T`, because the values are copied as raw bytes. at::empty
// leaves its memory uninitialised and the copy fills all of it; an empty span may have a null
// pointer, so it is not copied.
template <typename T>
PyObject* tensor_from(std::span<const T> values, at::ScalarType type) {
    at::Tensor made =
        at::empty({static_cast<std::int64_t>(values.size())}, at::TensorOptions().dtype(type));
    if (!values.empty()) {
        std::memcpy(made.data_ptr(), values.data(), values.size() * sizeof(T));
    }
    return THPVariable_Wrap(std::move(made));
}

}  // namespace

PyObject* tensor_of(std::span<const std::int64_t> values) { return tensor_from(values, at::kLong); }

PyObject* tensor_of(std::span<const double> values) { return tensor_from(values, at::kDouble); }

}  // namespace circuitcore
