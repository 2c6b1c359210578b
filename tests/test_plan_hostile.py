"""Parameter plans given values that are hostile to their readers: buffers without strides,
complex arrays, tensors past their storage or read under a dispatch mode, batches too large
to count."""

import ctypes

import numpy as np
import pytest
import torch
from torch.utils._python_dispatch import TorchDispatchMode

import circuitcore

from helpers import build, fixed, rot, run_python


def circuit_of_two():
    """Inputs a and b; a U3 of a program, a gate without a name and one of a constant."""
    circuit = build(
        rot("RX", [0.1]), fixed("H"), rot("U3", [0.2, 0.3, 0.4]), rot("RZ", [0.5]), rot("RY", [0.6])
    )
    for gate, name in zip(
        (g for g in circuit.gates if g.rotation), ["a", "b, 2*a, a*b", "", "-a + 1"]
    ):
        gate.param.name = name
    return circuit


def values(circuit):
    return [g.param.values for g in circuit.gates]


def bound(given):
    circuit = circuit_of_two()
    circuitcore.parameter_plan(circuit).bind(circuit, given)
    return values(circuit)


ONE_SET = [3.0, [], [5.0, 6.0, 15.0], 0.5, -2.0]  # a = 3, b = 5
TWO_SETS = [[3.0, 1.0], [], [5.0, 6.0, 15.0, 2.0, 2.0, 2.0], [0.5, 0.5], [-2.0, 0.0]]


@pytest.mark.parametrize(
    "given, expected",
    [
        ((ctypes.c_double * 2)(3, 5), ONE_SET),
        ((ctypes.c_float * 2)(3, 5), ONE_SET),
        ((ctypes.c_long * 2)(3, 5), ONE_SET),
        (((ctypes.c_double * 2) * 2)((3, 5), (1, 2)), TWO_SETS),
        (((ctypes.c_int16 * 2) * 2)((3, 5), (1, 2)), TWO_SETS),
    ],
    ids=["double", "float", "long", "2-D double", "2-D int16"],
)
def test_a_buffer_that_leaves_out_its_strides_is_read_in_c_order(given, expected):
    # ctypes gives no strides even when asked for them.
    assert bound(given) == expected


@pytest.mark.parametrize(
    "given",
    [
        np.array([3 + 1j, 5]),
        np.array([[3, 5], [1, 2]], dtype=np.complex64),
        np.array([3, 5], dtype=">c16"),
    ],
    ids=["complex128", "2-D complex64", "big-endian"],
)
def test_a_complex_array_is_refused_and_leaves_the_circuit(given):
    circuit = circuit_of_two()
    before = values(circuit)
    with pytest.raises(ValueError, match="^the array must hold real numbers, not complex ones$"):
        circuitcore.parameter_plan(circuit).bind(circuit, given)
    assert values(circuit) == before


def past_its_storage(dtype, shape):
    """A view of `shape` at the end of a tensor whose storage then shrinks to 16 bytes."""
    whole = torch.arange(64, dtype=dtype)
    view = whole[64 - int(np.prod(shape)) :].view(shape)
    whole.untyped_storage().resize_(16)
    return view


@pytest.mark.parametrize(
    "dtype, shape",
    [
        (torch.float64, (2,)),
        (torch.float32, (3, 2)),
        (torch.float16, (2,)),
        (torch.int64, (3, 2)),
    ],
)
def test_a_tensor_past_the_end_of_its_storage_is_refused(dtype, shape):
    circuit = circuit_of_two()
    before = values(circuit)
    with pytest.raises(ValueError, match="^the tensor reaches past the end of its storage$"):
        circuitcore.parameter_plan(circuit).bind(circuit, past_its_storage(dtype, shape))
    assert values(circuit) == before


@pytest.mark.parametrize(
    "make, message",
    [
        (
            lambda: torch.quantize_per_tensor(torch.tensor([3.0, 5.0]), 0.5, 0, torch.qint8),
            "^the tensor must hold plain numbers, not qint8$",
        ),
        (
            lambda: torch.nested.nested_tensor(
                [torch.tensor([3.0, 5.0]), torch.tensor([1.0, 2.0])]
            ),
            "^the tensor must be a dense tensor with data, not nested Strided on cpu$",
        ),
    ],
    ids=["quantized", "nested"],
)
@pytest.mark.filterwarnings("ignore:.*(deprecated|prototype):UserWarning")
def test_quantized_and_nested_tensors_are_refused_by_name(make, message):
    circuit = circuit_of_two()
    with pytest.raises(ValueError, match=message):
        circuitcore.parameter_plan(circuit).bind(circuit, make())


class LyingMode(TorchDispatchMode):
    """Gives back one zero for every copy to another dtype, and counts what it sees."""

    def __init__(self):
        super().__init__()
        self.seen = []

    def __torch_dispatch__(self, func, types, args=(), kwargs=None):
        self.seen.append(func)
        if func is torch.ops.aten._to_copy.default:
            return torch.zeros(1, dtype=torch.float64)
        return func(*args, **(kwargs or {}))


@pytest.mark.parametrize(
    "given, expected",
    [
        (torch.tensor([3.0, 5.0], dtype=torch.float16), ONE_SET),
        (torch.tensor([[3, 5], [1, 2]] * 500, dtype=torch.int32), None),
    ],
)
def test_a_dispatch_mode_does_not_see_the_values_converted(given, expected):
    circuit = circuit_of_two()
    plan = circuitcore.parameter_plan(circuit)
    mode = LyingMode()
    with mode:
        plan.bind(circuit, given)
    assert mode.seen == []
    if expected is None:
        assert values(circuit)[0] == [3.0, 1.0] * 500
    else:
        assert values(circuit) == expected


@pytest.mark.parametrize("dtype", ["float64", "float16"])
def test_a_batch_too_large_to_count_is_refused_at_once(dtype):
    # A table of no columns takes no memory however many rows it has; a plan without inputs
    # would make four lists of sets values, a count that wraps at 2^62 sets.
    code = f"""
import torch, circuitcore, circuitcore.types as ct
circuit = ct.gates_to_circuit_data([("RZ", [0], [], [0.0], True)] * 4, 1)
for gate, name in zip(circuit.gates, ["1", "2", "3", "4"]):
    gate.param.name = name
try:
    circuitcore.parameter_plan(circuit).bind(circuit, torch.zeros((2**62, 0), dtype=torch.{dtype}))
except ValueError as error:
    print(error)
print([g.param.values for g in circuit.gates])
"""
    result = run_python("-c", code, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        "a batch of 4611686018427387904 sets is more than a list of values "
        "can hold\n[0.0, 0.0, 0.0, 0.0]\n"
    )


class Odd:
    def __repr__(self):
        return "odd\ud800"


def test_an_unknown_key_whose_repr_is_no_utf8_is_named_escaped():
    circuit = circuit_of_two()
    before = values(circuit)
    with pytest.raises(ValueError, match=r"^odd\\ud800 is not a name of the plan \(plan.names\)$"):
        circuitcore.parameter_plan(circuit).bind(circuit, {"a": 3.0, "b": 5.0, Odd(): 1.0})
    assert values(circuit) == before
