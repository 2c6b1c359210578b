import sys

import pytest
import torch

import circuitcore.types as ct

from helpers import build, fixed, rot


def rotation_values(circuit):
    return [g.param.values for g in circuit.gates if g.rotation]


def test_float_binding_skips_non_rotation_gates(mixed_rotations):
    c = mixed_rotations
    c.gates[1].param.values = [5.0]
    c.bind_parameters_cpp([0.1, 0.2])
    assert rotation_values(c) == [0.1, 0.2, [9.0, 9.0, 9.0]]
    assert c.gates[1].param.values == [5.0]


def test_float_binding_ignores_surplus(mixed_rotations):
    mixed_rotations.bind_parameters_cpp([0.1, 0.2, 0.3, 0.4, 0.5])
    assert rotation_values(mixed_rotations) == [0.1, 0.2, 0.3]


def test_float_binding_converts_ints_and_keeps_names(mixed_rotations):
    mixed_rotations.gates[0].param.name = "theta"
    mixed_rotations.bind_parameters_cpp([1, 2])
    values = rotation_values(mixed_rotations)
    assert values[:2] == [1.0, 2.0] and all(type(v) is float for v in values[:2])
    assert mixed_rotations.gates[0].param.name == "theta"


class FloatSubclass(float):
    pass


@pytest.mark.parametrize("values", [
    [0.5, 0.25], (0.5, 0.25), [0.5, FloatSubclass(0.25)],
])
@pytest.mark.parametrize("tensor_bound", [False, True])
def test_float_binding_by_every_route(mixed_rotations, values, tensor_bound):
    """Exact floats are read in place, with or without a tensor to release; others converted."""
    if tensor_bound:
        mixed_rotations.bind_parameters_cpp_tensor(torch.zeros(1, 2))
    mixed_rotations.bind_parameters_cpp(values)
    assert rotation_values(mixed_rotations) == [0.5, 0.25, [9.0, 9.0, 9.0]]
    assert ct.infer_batch_size_cpp(mixed_rotations) == 0  # the tensor released


def test_list_binding(mixed_rotations):
    mixed_rotations.bind_parameters_cpp([[0.1, 0.2], [], [0.3]])
    assert rotation_values(mixed_rotations) == [[0.1, 0.2], [], [0.3]]
    assert mixed_rotations.gates[3].param.value == 0.3


def test_list_then_float_binding_gives_floats(mixed_rotations):
    mixed_rotations.bind_parameters_cpp([[0.1, 0.2]] * 3)
    mixed_rotations.bind_parameters_cpp([1.0, 2.0, 3.0])
    assert rotation_values(mixed_rotations) == [1.0, 2.0, 3.0]


def test_list_binding_reuses_held_lists(mixed_rotations):
    mixed_rotations.bind_parameters_cpp([[1.0] * 64] * 3)
    mixed_rotations.bind_parameters_cpp([[2.0] * 8, [3.0] * 100])
    assert rotation_values(mixed_rotations) == [[2.0] * 8, [3.0] * 100, [1.0] * 64]


def test_binding_circuit_without_rotations():
    c = build(fixed("H"), fixed("X"))
    c.bind_parameters_cpp([1.0])
    c.bind_parameters_cpp([[1.0]])
    assert [g.param.values for g in c.gates] == [[], []]


def test_parameter_view_sees_binding(mixed_rotations):
    view = mixed_rotations.gates[2].param
    mixed_rotations.bind_parameters_cpp([0.0, 0.75])
    assert view.value == 0.75


@pytest.mark.parametrize(
    "args",
    [
        (["a"],),
        ([None],),
        ("0.1",),
        (0.5,),
        ([[0.1], "x"],),
        (0.5, [1], 1),
        (0, [1.5], 1),
        (2**63, [1], 1),
        (0, [2**63], 1),
        (0, [1], 2**31),
        (0, [1], -(2**31) - 1),
        (0, [1]),
    ],
)
def test_binding_rejects_and_changes_nothing(mixed_rotations, args):
    t = torch.zeros(2, 6)
    mixed_rotations.bind_parameters_cpp_tensor(t)
    with pytest.raises(TypeError, match="incompatible function arguments") as info:
        mixed_rotations.bind_parameters_cpp(*args)
    assert str(info.value).count("(self: circuitcore.types.CircuitData, arg0: ") == 3
    assert rotation_values(mixed_rotations) == [0.0, 0.0, [9.0, 9.0, 9.0]]
    assert ct.infer_batch_size_cpp(mixed_rotations) == 2


class BindsAnotherCircuitThenFails:
    """A value whose conversion runs a failing bind of another circuit, at its element 3."""

    def __float__(self):
        other = build(rot("RX", [0.0]))
        with pytest.raises(TypeError) as inner:
            other.bind_parameters_cpp([0.1, 0.2, 0.3, "x"])
        assert inner.value.__notes__ == ["while binding element 3"]
        raise ValueError("not a number")


@pytest.mark.parametrize(
    "argument, note",
    [
        ([0.1, 0.2, "x"], "while binding element 2"),
        ((0.1, None), "while binding element 1"),
        (["a"], "while binding element 0"),
        ([[0.1], [0.2], [0.3, None]], "while binding element 2"),
        ([0.1, 10**400], "while binding element 1"),  # an int no double holds
        ([[0.1], [10**400]], "while binding element 1"),
        ([[0.1], 0.2], "while binding element 1"),
        ((x for x in [0.1, 0.2, "y"]), "while binding element 2"),
        ([0.1, BindsAnotherCircuitThenFails()], "while binding element 1"),
        # Not a sequence of values: there is no element to name.
        ("0.1", None),
        (0.5, None),
        (None, None),
    ],
)
def test_binding_error_names_the_failing_element(mixed_rotations, argument, note):
    with pytest.raises(TypeError, match="^bind_parameters_cpp\\(\\): incompatible function") as info:
        mixed_rotations.bind_parameters_cpp(argument)
    assert getattr(info.value, "__notes__", None) == (None if note is None else [note])
    assert rotation_values(mixed_rotations) == [0.0, 0.0, [9.0, 9.0, 9.0]]


@pytest.mark.parametrize("first, last", [(9223372036854775807, 2147483647), (-1, -2147483648)])
def test_raw_binding_accepts_full_ranges(mixed_rotations, first, last):
    mixed_rotations.bind_parameters_cpp(first, [4, 6, 2], last)
    assert ct.infer_batch_size_cpp(mixed_rotations) == 6
    assert rotation_values(mixed_rotations) == [0.0, 0.0, [9.0, 9.0, 9.0]]


def test_tensor_refcount_one_reference():
    c = build(rot("RX", [0.1]))
    t = torch.zeros(3, 4)
    before = sys.getrefcount(t)
    c.bind_parameters_cpp_tensor(t)
    assert sys.getrefcount(t) == before + 1
    c.bind_parameters_cpp_tensor(t)
    assert sys.getrefcount(t) == before + 1
    u = torch.zeros(1)
    c.bind_parameters_cpp_tensor(u)
    assert sys.getrefcount(t) == before
    del c
    assert sys.getrefcount(u) == before


@pytest.mark.parametrize(
    "release",
    [
        lambda c: c.bind_parameters_cpp([]),
        lambda c: c.bind_parameters_cpp([0.5]),
        lambda c: c.bind_parameters_cpp([[0.5, 0.25]]),
        lambda c: c.bind_parameters_cpp(1, [2, 3], 4),
    ],
)
def test_every_overload_releases_the_tensor(release):
    c = build(rot("RX", [0.1]))
    t = torch.zeros(3, 4)
    before = sys.getrefcount(t)
    c.bind_parameters_cpp_tensor(t)
    release(c)
    assert sys.getrefcount(t) == before


def test_empty_list_binding_clears_tensor_state():
    c = build(rot("RX", [0.1, 0.2]))
    c.bind_parameters_cpp_tensor(torch.zeros(2, 8))
    assert ct.infer_batch_size_cpp(c) == 8
    c.bind_parameters_cpp([])
    assert ct.infer_batch_size_cpp(c) == 2  # back to the values in the gates


def test_tensor_binding_keeps_gate_values():
    c = build(rot("RX", [0.1]))
    c.bind_parameters_cpp([0.5])
    c.bind_parameters_cpp_tensor(torch.zeros(2, 2))
    assert c.gates[0].param.value == 0.5


@pytest.mark.parametrize("bound", [None, [1, 2], "tensor", 3.0])
def test_non_tensor_objects_are_accepted_then_refused_by_inference(bound):
    c = build(rot("RX", [0.1]))
    c.bind_parameters_cpp_tensor(bound)
    with pytest.raises(RuntimeError) as info:
        ct.infer_batch_size_cpp(c)
    assert str(info.value).startswith(
        f"Unable to cast Python instance of type {type(bound)!r}"
    )
    c.bind_parameters_cpp([0.5])
    assert ct.infer_batch_size_cpp(c) == 0


def test_finaliser_that_changes_the_values_being_bound():
    """Releasing the bound object may run code that changes the list: what is bound is the
    list as passed."""
    c = build(rot("RX", [0.1]), rot("RY", [0.2]))
    values = [0.5, 0.25]

    class Overwriting:
        def __del__(self):
            values[:] = [9.0, 9.0]  # the same length: new floats in the same item array

    c.bind_parameters_cpp_tensor(Overwriting())
    c.bind_parameters_cpp(values)
    assert values == [9.0, 9.0]
    assert rotation_values(c) == [0.5, 0.25]


def test_finaliser_that_binds_values_during_release():
    """The released object's finaliser binds last, so its values are the ones kept."""
    c = build(rot("RX", [0.1]))

    class Binding:
        def __del__(self):
            c.bind_parameters_cpp([7.0])  # noqa: F821 (runs before the test ends)

    c.bind_parameters_cpp_tensor(Binding())
    c.bind_parameters_cpp([0.5])
    assert rotation_values(c) == [7.0]


def test_finaliser_that_rebinds_during_release():
    """A bound object whose finaliser binds the same circuit again leaves it consistent."""
    c = build(rot("RX", [0.1]))
    replacement = torch.zeros(1, 6)

    class Rebinding:
        def __del__(self):
            c.bind_parameters_cpp_tensor(replacement)  # noqa: F821 (each runs before `del c`)

    before = sys.getrefcount(replacement)
    c.bind_parameters_cpp_tensor(Rebinding())
    c.bind_parameters_cpp([0.5])  # releases Rebinding, whose finaliser binds `replacement`
    assert ct.infer_batch_size_cpp(c) == 6
    assert sys.getrefcount(replacement) == before + 1
    c.bind_parameters_cpp_tensor(Rebinding())
    c.bind_parameters_cpp_tensor(torch.zeros(1, 3))  # the finaliser's binding comes last
    assert ct.infer_batch_size_cpp(c) == 6
    assert sys.getrefcount(replacement) == before + 1
    del c
    assert sys.getrefcount(replacement) == before
