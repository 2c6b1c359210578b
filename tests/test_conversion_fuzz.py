"""Differential fuzzing of gates_to_circuit_data against the plain-Python model: random gate
lists, valid and invalid, give the same circuit or the same exception type."""

import numpy as np
import pytest
from hypothesis import event, given
from hypothesis import strategies as st

import circuitcore.types as ct

import model
from helpers import CAST_ERROR, RaisingBool, RaisingIndex, RaisingIter, RaisingLen

# Reaches no tensor path: `make test-install` leaves it out (the marker says why).
pytestmark = pytest.mark.same_on_every_torch

# A recipe is plain data; `materialize` turns it into fresh Python objects, so that the module
# and the model each get their own copy, generators and list-changing hooks included.


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    # Hashed by value, as an int: a set of them iterates in the same order in both copies.
    def __hash__(self):
        return hash(self.value)


class Mutator:
    """An int-like whose first __index__ changes the gate list being converted."""

    def __init__(self, gates, action, value):
        self.gates, self.action, self.value, self.done = gates, action, value, False

    def __index__(self):
        if not self.done:
            self.done = True
            if self.action == "clear":
                self.gates.clear()
            elif self.action == "append":
                self.gates.append(("APPENDED", [1], [], [0.5], True))
            elif self.action == "pop" and self.gates:
                self.gates.pop()
            elif self.action == "replace" and self.gates:
                self.gates[0] = ("REPLACED", [2], [], None, False)
        return self.value


class MutatingIterable:
    """A gate whose __iter__ changes the gate list being converted, then yields its items."""

    def __init__(self, gates, action, items):
        self.mutator, self.items = Mutator(gates, action, 0), items

    def __iter__(self):
        self.mutator.__index__()
        return iter(self.items)


ACTIONS = ["clear", "append", "pop", "replace"]

scalars = st.one_of(
    st.tuples(st.just("int"), st.integers(-3, 2**33) | st.sampled_from([2**32 - 1, 2**32, 2**64])),
    st.tuples(st.just("float"), st.floats(allow_nan=False, width=32)),
    st.tuples(st.just("bool"), st.booleans()),
    st.tuples(st.just("np_int"), st.integers(-3, 2**40)),
    st.tuples(st.just("np_float32"), st.integers(0, 9)),
    st.tuples(st.just("np_float64"), st.floats(-4, 4)),
    st.tuples(st.just("np_bool"), st.booleans()),
    st.tuples(st.just("str"), st.sampled_from(["0", "RX", "", "\ud800", "θ"])),
    st.tuples(st.just("bytes"), st.binary(max_size=4)),
    st.tuples(st.just("none"), st.none()),
    st.tuples(st.just("index"), st.integers(-2, 2**32 + 1)),
    st.tuples(st.just("raising_index"), st.none()),
    st.tuples(st.just("raising_bool"), st.none()),
    st.tuples(st.just("mutator"),
              st.tuples(st.sampled_from(["clear", "append", "pop", "replace"]), st.integers(0, 3))),
)

containers = st.tuples(
    st.sampled_from(["list", "tuple", "gen", "set", "np_array", "raising_iter", "raising_len"]),
    st.lists(scalars, max_size=4),
)

items = st.one_of(scalars, containers)

names = st.one_of(
    st.tuples(st.just("str"), st.sampled_from(["RX", "U3", "CX", "H", "", "rx", "\ud800", "é"])),
    st.tuples(st.just("bytes"), st.sampled_from([b"RX", b"\xff", b""])),
    st.tuples(st.just("bytearray"), st.sampled_from([b"CU", b"\x80"])),
    scalars,
)

qubit_lists = st.one_of(
    st.tuples(st.sampled_from(["list", "tuple"]), st.lists(
        st.tuples(st.just("int"), st.integers(0, 40)), max_size=3)),
    containers,
    scalars,
)

flags = st.one_of(st.tuples(st.just("bool"), st.booleans()), scalars)


good_name = st.tuples(st.just("str"), st.sampled_from(["RX", "U3", "CX", "H", "CU", "é"]))
good_qubits = st.tuples(st.sampled_from(["list", "tuple"]),
                        st.lists(st.tuples(st.just("int"), st.integers(0, 40)), max_size=3))
good_values = st.tuples(st.sampled_from(["list", "tuple"]), st.lists(
    st.tuples(st.just("float"), st.floats(-4, 4, width=32)) | st.tuples(st.just("int"), st.integers(-9, 9)),
    max_size=4))
good_flag = st.tuples(st.just("bool"), st.booleans())
good_states = st.tuples(st.just("str"), st.sampled_from(["", "01", "1"])) | st.tuples(st.just("none"), st.none())


def mostly(draw, good, wild):
    """A valid part most of the time, so that whole gate lists often convert."""
    return draw(good) if draw(st.integers(0, 9)) else draw(wild)


@st.composite
def gate_recipes(draw):
    size = draw(st.sampled_from([5, 5, 5, 6, 7, 8]) | st.integers(0, 9))
    parts = [mostly(draw, good_name, names), mostly(draw, good_qubits, qubit_lists),
             mostly(draw, good_qubits, qubit_lists), mostly(draw, good_values, items | qubit_lists),
             mostly(draw, good_flag, flags), mostly(draw, good_flag, flags),
             mostly(draw, good_states, names), draw(items), draw(items)]
    kind = draw(st.sampled_from(["tuple"] * 12 + ["list", "gen", "int", "none", "str",
                                                  "mutating_iter"]))
    return kind, parts[:size]


def materialize(recipe, gates):
    kind, data = recipe
    if kind == "int":
        return int(data) if not isinstance(data, list) else 7
    if kind == "float":
        return float(data)
    if kind == "bool":
        return bool(data)
    if kind == "np_int":
        return np.int64(data) if data < 2**63 else np.uint64(data)
    if kind == "np_float32":
        return np.float32(data + 0.5)
    if kind == "np_float64":
        return np.float64(data)
    if kind == "np_bool":
        return np.bool_(data)
    if kind in ("str", "bytes"):
        return data if not isinstance(data, list) else "RX"
    if kind == "bytearray":
        return bytearray(data)
    if kind == "none":
        return None
    if kind == "index":
        return Index(data)
    if kind == "raising_index":
        return RaisingIndex()
    if kind == "raising_bool":
        return RaisingBool()
    if kind == "mutator":
        return Mutator(gates, *data)
    if kind == "raising_iter":
        return RaisingIter()
    if kind == "raising_len":
        return RaisingLen()
    members = [materialize(member, gates) for member in data]
    if kind == "mutating_iter":
        return MutatingIterable(gates, ACTIONS[len(members) % len(ACTIONS)], members)
    if kind == "list":
        return members
    if kind == "tuple":
        return tuple(members)
    if kind == "gen":
        return (member for member in members)
    if kind == "set":
        # A set of objects hashed by identity iterates in address order, which differs between
        # the module's copy and the model's: those, like unhashable ones, go in a tuple.
        if any(type(member).__hash__ in (None, object.__hash__) for member in members):
            return tuple(members)
        return set(members)
    if kind == "np_array":
        try:
            return np.array(members)
        except (TypeError, ValueError, OverflowError):
            return list(members)
    raise AssertionError(kind)


def build_gate_list(recipes):
    gates = []
    gates.extend(materialize(recipe, gates) for recipe in recipes)
    return gates


def outcome(convert, recipes, num_qubits):
    gates = build_gate_list(recipes)
    try:
        return "ok", convert(gates, num_qubits)
    except model.CastFailure:
        return RuntimeError, None
    except Exception as error:  # noqa: BLE001 - the type is what is compared
        return type(error), error


def decoded(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return UnicodeDecodeError


def read_text(getter):
    try:
        return getter()
    except UnicodeDecodeError:
        return UnicodeDecodeError


def same_gate(native, expected):
    assert read_text(lambda: native.name) == decoded(expected.name)
    assert native.target == expected.target
    assert native.ctrl == expected.ctrl
    assert native.rotation is expected.rotation
    assert native.dagger is expected.dagger
    assert read_text(lambda: native.control_states) == decoded(expected.control_states)
    assert native.param.name == ""
    assert native.param.values == expected.param.values
    assert type(native.param.values) is type(expected.param.values)
    assert native.matrix == []


@given(st.lists(gate_recipes(), max_size=6), st.integers(-2, 2**31 - 1))
def test_conversion_matches_model(recipes, num_qubits):
    got, native = outcome(ct.gates_to_circuit_data, recipes, num_qubits)
    expected, reference = outcome(model.convert_gates, recipes, num_qubits)
    event(f"outcome: {getattr(got, "__name__", got)}")
    assert got == expected, (native, reference)
    if got is RuntimeError:
        assert str(native).startswith(CAST_ERROR)
    if got == "ok":
        assert native.num_qubits == num_qubits
        assert len(native.gates) == len(reference)
        for gate, model_gate in zip(native.gates, reference):
            same_gate(gate, model_gate)


@pytest.mark.parametrize("action", ACTIONS)
def test_mutators_agree_with_model(action):
    recipes = [("tuple", [("str", "A"), ("list", [("mutator", (action, 1))]), ("list", []),
                          ("none", None), ("bool", False)]),
               ("tuple", [("str", "B"), ("list", []), ("list", []), ("none", None), ("bool", False)])]
    got, native = outcome(ct.gates_to_circuit_data, recipes, 2)
    expected, reference = outcome(model.convert_gates, recipes, 2)
    assert got == expected == "ok"
    assert [g.name for g in native.gates] == [g.name.decode() for g in reference]
