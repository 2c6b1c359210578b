import pytest
import torch

import circuitcore.types as ct

from helpers import build, fixed, rot


@pytest.mark.parametrize(
    "gates, expected",
    [
        ([], 0),
        ([fixed("H"), fixed("CX")], 0),
        ([rot("FOO", [1, 2, 3, 4]), rot("H", [1, 2])], 0),
        ([rot("RX", [0.5])], 0),
        ([rot("U3", [1, 2, 3])], 0),
        ([rot("RX", [1, 2, 3, 4])], 4),
        ([rot("U3", [1, 2, 3, 4, 5, 6])], 2),
        ([rot("U3", [1, 2, 3, 4, 5, 6, 7])], 0),
        ([rot("U2", [1, 2, 3])], 0),
        ([rot("RX", [])], 0),
        ([rot("RX", [1, 2, 3, 4]), rot("RY", [1, 2, 3, 4, 5, 6])], 4),
        ([rot("FOO", [1, 2, 3, 4]), rot("RX", [1])], 4),
        ([fixed("RX"), rot("CU", [1] * 8)], 2),
    ],
)
def test_values_in_gates(gates, expected):
    assert ct.infer_batch_size_cpp(build(*gates)) == expected


def test_one_element_list_counts_as_one_value():
    c = build(rot("RX", [1, 2]))
    c.gates[0].param.values = [3.0]
    assert ct.infer_batch_size_cpp(c) == 0


@pytest.mark.parametrize(
    "shape, names, expected",
    [
        ((5, 7, 2), ["U3"], 7),
        ((5, 7, 2), ["RX"], 7),
        ((2, 12), ["U3"], 4),
        ((2, 3), ["U3"], 0),
        ((2, 7), ["U3"], 0),
        ((2, 6), ["RX", "U3"], 2),
        ((2, 6), ["RX"], 6),
        ((6,), ["RX"], 0),
        ((), ["RX"], 0),
        ((1, 8, 1, 1), ["U2"], 4),
        ((0, 0), ["RX"], 0),
        ((2, 0, 3), ["RX"], 0),
    ],
)
def test_tensor_sizes(shape, names, expected):
    c = build(*[rot(n, [0.0]) for n in names])
    c.bind_parameters_cpp_tensor(torch.zeros(shape))
    assert ct.infer_batch_size_cpp(c) == expected


def test_tensor_resized_in_place_after_binding():
    c = build(rot("RX", [0.0]))
    t = torch.zeros(2, 4)
    c.bind_parameters_cpp_tensor(t)
    assert ct.infer_batch_size_cpp(c) == 4
    t.resize_(3, 10, 2)
    assert ct.infer_batch_size_cpp(c) == 10


def test_tensor_subclass_and_parameter():
    c = build(rot("RX", [0.0]))
    c.bind_parameters_cpp_tensor(torch.nn.Parameter(torch.zeros(1, 5)))
    assert ct.infer_batch_size_cpp(c) == 5


def test_huge_expanded_tensor_size_is_exact():
    c = build(rot("RX", [0.0]))
    c.bind_parameters_cpp_tensor(torch.zeros(1, 1, 1).expand(1, 2**31 + 5, 1))
    assert ct.infer_batch_size_cpp(c) == 2**31 + 5
    c.bind_parameters_cpp_tensor(torch.zeros(1, 1).expand(1, 2**33))
    assert ct.infer_batch_size_cpp(c) == 2**33


def test_no_known_rotation_gate_ignores_bound_tensor():
    c = build(rot("FOO", [0.0]), fixed("RX"))
    c.bind_parameters_cpp_tensor(None)
    assert ct.infer_batch_size_cpp(c) == 0


def test_tensor_wins_over_earlier_raw_description():
    c = build(rot("RX", [0.0]))
    c.bind_parameters_cpp(1, [5, 8, 3], 0)
    c.bind_parameters_cpp_tensor(torch.zeros(2, 3))
    assert ct.infer_batch_size_cpp(c) == 3


@pytest.mark.parametrize(
    "ptr, shape, names, expected",
    [
        (0, [5, 8, 3], ["RX"], 0),
        (0, [], ["RX"], 0),
        (7, [2, 6], ["U3"], 2),
        (7, [5, 8, 3], ["U3"], 8),
        (7, [5], ["RX"], 0),
        (7, [], ["RX"], 0),
        (-7, [4, 6, 2], ["RX"], 6),
        (7, [1, -4, 2], ["RX"], 0),
        (7, [1, -4], ["RX"], 0),
        (7, [1, 0], ["RX"], 0),
        (7, [1, 2**40, 1, 1], ["CU"], 2**38),
        (7, [1, 2**40, 1], ["CU"], 2**40),
        (7, [4, 6, 2], ["FOO"], 0),
    ],
)
def test_raw_description(ptr, shape, names, expected):
    c = build(*[rot(n, [0.0]) for n in names])
    c.bind_parameters_cpp(ptr, shape, 0)
    assert ct.infer_batch_size_cpp(c) == expected


def test_inference_changes_nothing():
    c = build(rot("RX", [1.0, 2.0]))
    t = torch.zeros(2, 4)
    c.bind_parameters_cpp_tensor(t)
    for _ in range(3):
        assert ct.infer_batch_size_cpp(c) == 4
    assert c.gates[0].param.values == [1.0, 2.0]
    c.bind_parameters_cpp_tensor("not a tensor")
    with pytest.raises(RuntimeError):
        ct.infer_batch_size_cpp(c)
    assert c.gates[0].param.values == [1.0, 2.0]


class ClaimsToBeATensor:
    __class__ = torch.Tensor  # isinstance() believes it


@pytest.mark.parametrize("bound", [object(), ClaimsToBeATensor()], ids=["object", "claims"])
def test_a_bound_object_that_is_no_tensor_raises_runtime_error(bound):
    c = build(rot("RX", [1.0]))
    c.bind_parameters_cpp_tensor(bound)
    with pytest.raises(RuntimeError, match=f"instance of type <class '.*{type(bound).__name__}'>"):
        ct.infer_batch_size_cpp(c)
