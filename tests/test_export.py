"""to_gate_tuples, the inverse of gates_to_circuit_data: its tuples rebuild the circuit."""

import gc

import pytest
from hypothesis import given
from hypothesis import strategies as st
from test_conversion_fuzz import build_gate_list, gate_recipes

import circuitcore
import circuitcore.types as ct

from helpers import build, fixed, rot

# Reaches no tensor path: `make test-install` leaves it out (the marker says why).
pytestmark = pytest.mark.same_on_every_torch


def values_after_round_trip(gate):
    """What a rebuilt gate holds: a gate tuple cannot say that one value was a list of one,
    and carries no values for a gate without the rotation flag."""
    if not gate.rotation:
        return []
    values = gate.param.values
    if isinstance(values, list) and len(values) == 1:
        return values[0]
    return values


def tuple_values(values):
    """`values` as the gate tuple gives them: a tuple of floats."""
    return tuple(values) if isinstance(values, list) else (values,)


def assert_rebuilds(circuit):
    rebuilt = ct.gates_to_circuit_data(circuitcore.to_gate_tuples(circuit), circuit.num_qubits)
    assert len(rebuilt.gates) == len(circuit.gates)
    for original, copy in zip(circuit.gates, rebuilt.gates):
        assert (copy.name, copy.target, copy.ctrl, copy.rotation, copy.dagger,
                copy.control_states) == (original.name, original.target, original.ctrl,
                                         original.rotation, original.dagger,
                                         original.control_states)
        expected = values_after_round_trip(original)
        assert copy.param.values == expected
        assert type(copy.param.values) is type(expected)


def converts(recipes):
    """A circuit of those generated gates that convert, each converted alone: most generated
    gate lists hold some gate that does not, and throwing those lists away would leave few
    examples."""
    instructions = []
    for gate in build_gate_list(recipes):
        try:
            alone = ct.gates_to_circuit_data([gate], 3)
            alone.gates[0].name, alone.gates[0].control_states  # readable as text
        except (RuntimeError, TypeError, ValueError, IndexError, LookupError, ArithmeticError):
            continue
        instructions.extend(alone.gates)
    circuit = ct.gates_to_circuit_data([], 3)
    circuit.gates = instructions
    return circuit


@given(st.lists(gate_recipes(), max_size=6))
def test_round_trip_of_converted_circuits(recipes):
    assert_rebuilds(converts(recipes))


@given(st.lists(gate_recipes(), max_size=6),
       st.lists(st.lists(st.floats(allow_nan=False), max_size=5), max_size=6))
def test_round_trip_after_batch_binding(recipes, batches):
    circuit = converts(recipes)
    circuit.bind_parameters_cpp(batches)
    assert_rebuilds(circuit)


def test_tuple_layout():
    circuit = build(rot("RX", [0.5]), ("CX", [1], [0], None, False, True, "1"),
                    rot("U3", [1, 2, 3], target=(2,)))
    assert circuitcore.to_gate_tuples(circuit) == [
        ("RX", (0,), (), (0.5,), True, False, ""),
        ("CX", (1,), (0,), None, False, True, "1"),
        ("U3", (2,), (), (1.0, 2.0, 3.0), True, False, ""),
    ]


@given(st.lists(gate_recipes(), max_size=6),
       st.lists(st.lists(st.floats(allow_nan=False), max_size=5), max_size=6))
def test_every_tuple_is_immutable_and_untracked(recipes, batches):
    circuit = converts(recipes)
    circuit.bind_parameters_cpp(batches)
    for exported, gate in zip(circuitcore.to_gate_tuples(circuit), circuit.gates):
        assert not gc.is_tracked(exported)
        values = exported[3]
        if gate.rotation:
            assert type(values) is tuple and not gc.is_tracked(values)
            assert all(type(value) is float for value in values)
            assert values == tuple_values(gate.param.values)
        else:
            assert values is None


def test_views_live_and_stale():
    circuit = build(rot("RX", [0.5]), fixed("H"))
    live = circuit.gates[0]
    live.name = "RY"
    live.param.value = 0.25
    assert circuitcore.to_gate_tuples(circuit)[0] == ("RY", (0,), (), (0.25,), True, False, "")
    circuit.gates = [circuit.gates[1]]  # `live` is stale from here on
    live.name = "STALE"
    assert circuitcore.to_gate_tuples(circuit) == [("H", (0,), (), None, False, False, "")]
    other = build()
    other.gates = [live, live]  # stale views are copied like any other
    assert [t[0] for t in circuitcore.to_gate_tuples(other)] == ["STALE", "STALE"]
    assert_rebuilds(other)


def test_empty_batch_gives_the_empty_tuple():
    circuit = build(rot("RX", [0.5]))
    circuit.bind_parameters_cpp([[]])
    assert circuitcore.to_gate_tuples(circuit)[0][3] == ()
    assert_rebuilds(circuit)


# Names are shared from a cache keyed by their bytes: names that differ only in trailing NULs,
# in length around the longest cached one, or that outnumber the cache, must never mix up.
CLOSE_NAMES = ["", "A", "A\x00", "A\x00\x00", "\x00", "θ", "G" * 15, "G" * 16, "G" * 17,
               "G" * 16 + "\x00", "RX", "XR"]


@pytest.mark.parametrize("names", [CLOSE_NAMES, [f"N{i}" for i in range(2000)]],
                         ids=["close", "many"])
def test_names_read_back_exactly(names):
    circuit = build(*[fixed(name) for name in names])
    for _ in range(2):  # the second pass reads what the first one left in the cache
        assert [gate[0] for gate in circuitcore.to_gate_tuples(circuit)] == names
        assert [gate.name for gate in circuit.gates] == names
    circuit.gates[1].name = "renamed"
    assert circuitcore.to_gate_tuples(circuit)[1][0] == circuit.gates[1].name == "renamed"


# Short qubit tuples are shared from a cache keyed by the qubits and their number.
CLOSE_QUBITS = [[], [0], [0, 0], [0, 1], [1, 0], [1], [2**32 - 1], [2**32 - 1, 0],
                [0, 2**32 - 1], [0, 1, 2], [0, 1, 0], list(range(40))]


@pytest.mark.parametrize("qubit_lists", [
    CLOSE_QUBITS,
    [[i, j] for i in range(50) for j in range(50)],
], ids=["close", "many"])
def test_qubits_read_back_exactly(qubit_lists):
    gates = [("G", qubits, qubits[::-1], None, False) for qubits in qubit_lists]
    circuit = build(*gates)
    for _ in range(2):  # the second pass reads what the first one left in the cache
        exported = circuitcore.to_gate_tuples(circuit)
        assert [(t[1], t[2]) for t in exported] == [(tuple(q), tuple(q[::-1]))
                                                    for q in qubit_lists]
    circuit.gates[1].target = [7]
    assert circuitcore.to_gate_tuples(circuit)[1][1] == (7,)


def test_empty_circuit():
    assert circuitcore.to_gate_tuples(build()) == []


def test_name_that_is_not_utf8_raises_as_the_attribute_does():
    circuit = build(fixed("H"))
    circuit.gates[0].name = b"\xff"
    with pytest.raises(UnicodeDecodeError):
        circuitcore.to_gate_tuples(circuit)


@pytest.mark.parametrize("argument", [None, [], 5])
def test_only_circuits_are_exported(argument):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        circuitcore.to_gate_tuples(argument)


def test_rendered_signature():
    assert circuitcore.to_gate_tuples.__doc__.startswith(
        "to_gate_tuples(arg0: circuitcore.types.CircuitData) -> list[tuple]\n")
