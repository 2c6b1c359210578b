import re

import numpy as np
import pytest

import circuitcore.types as ct

from helpers import CAST_ERROR, RaisingBool, RaisingIndex, RaisingIter, RaisingLen


def one(gate, num_qubits=3):
    circuit = ct.gates_to_circuit_data([gate], num_qubits)
    assert len(circuit.gates) == 1
    return circuit.gates[0]


def fields(g):
    return (g.name, g.target, g.ctrl, g.param.name, g.param.values, g.rotation, g.dagger,
            g.control_states, g.matrix)


def test_empty_list():
    circuit = ct.gates_to_circuit_data([], 5)
    assert (circuit.num_qubits, circuit.gates) == (5, [])
    assert (circuit.parameters.name, circuit.parameters.number, circuit.parameters.paras) == ("", 0, [])
    assert ct.infer_batch_size_cpp(circuit) == 0


@pytest.mark.parametrize("num_qubits", [0, 1, 2147483647])
def test_num_qubits_is_not_checked_against_gates(num_qubits):
    circuit = ct.gates_to_circuit_data([("CX", [7], [9], None, False)], num_qubits)
    assert circuit.num_qubits == num_qubits


@pytest.mark.parametrize("num_qubits", [-1, -2147483648])
def test_negative_num_qubits_is_refused(num_qubits):
    with pytest.raises(ValueError, match="^num_qubits must be non-negative$"):
        ct.gates_to_circuit_data([("H", [0], [], None, False)], num_qubits)


@pytest.mark.parametrize(
    "gate, expected",
    [
        (("RX", [0], [], [0.5], True), ("RX", [0], [], "", 0.5, True, False, "", [])),
        (("RX", [0], [], [0.1, 0.2], True), ("RX", [0], [], "", [0.1, 0.2], True, False, "", [])),
        (("RX", [0], [], [], True), ("RX", [0], [], "", [], True, False, "", [])),
        (("H", [0], [], None, False), ("H", [0], [], "", [], False, False, "", [])),
        (("RX", [0], [], 0.5, False), ("RX", [0], [], "", [], False, False, "", [])),
        (["RX", [0], [], [0.5], True], ("RX", [0], [], "", 0.5, True, False, "", [])),
        (("CRX", [1], [0, 2], [1], 1, True), ("CRX", [1], [0, 2], "", 1.0, True, True, "", [])),
        (("CX", [1], [0], None, 0, 0, None), ("CX", [1], [0], "", [], False, False, "", [])),
        (("CX", [1], [0], None, None, 1, "1", "ignored", object()),
         ("CX", [1], [0], "", [], False, True, "1", [])),
        ((b"U3", (0,), (), (1, 2, 3), True), ("U3", [0], [], "", [1.0, 2.0, 3.0], True, False, "", [])),
        ((bytearray(b"P"), [4294967295], [], [2], True),
         ("P", [4294967295], [], "", 2.0, True, False, "", [])),
        (("RY", np.array([1, 2]), [np.int64(0)], np.array([0.5]), np.bool_(True)),
         ("RY", [1, 2], [0], "", 0.5, True, False, "", [])),
        (("RY", (q for q in [2]), {3}, (v for v in [0.1, 0.2]), True),
         ("RY", [2], [3], "", [0.1, 0.2], True, False, "", [])),
        (("RY", [True], [], [np.float32(0.5)], 2.5), ("RY", [1], [], "", 0.5, True, False, "", [])),
        (("CX", [1], [0], None, False, False, b"01"), ("CX", [1], [0], "", [], False, False, "01", [])),
        (("RX", [2**30], [], [2**70], True), ("RX", [2**30], [], "", float(2**70), True, False, "", [])),
    ],
)
def test_gate_fields(gate, expected):
    assert fields(one(gate)) == expected


def test_single_value_is_scalar_kind():
    g = one(("RX", [0], [], [0.5], True))
    assert type(g.param.values) is float
    g = one(("RX", [0], [], (0.5,), True))
    assert type(g.param.values) is float


def test_list_element_and_repeated_tuple():
    gate = ("RX", [0], [], [0.5], True)
    circuit = ct.gates_to_circuit_data([gate, gate, list(gate)], 1)
    circuit.gates[0].param.value = 1.0
    assert [g.param.value for g in circuit.gates] == [1.0, 0.5, 0.5]


def gen_raising():
    yield 0
    raise LookupError("gen")


@pytest.mark.parametrize(
    "gate, error, message, item",
    [
        (5, TypeError, "not iterable", ""),
        (None, TypeError, "not iterable", ""),
        (("RX", [0], [], [0.5]), IndexError, "tuple index out of range", "(item 4, rotation)"),
        (("RX",), IndexError, "tuple index out of range", "(item 1, target)"),
        ((1, [0], [], None, False), RuntimeError, CAST_ERROR + "<class 'int'>", "(item 0, name)"),
        ((1, [0], [], [0.5]), RuntimeError, CAST_ERROR + "<class 'int'>", "(item 0, name)"),
        (("RX", [-1], [], None, False), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 1, target)"),
        (("RX", [0.0], [], None, False), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 1, target)"),
        (("RX", [2**32], [], None, False), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 1, target)"),
        # Ints past the compact form: the largest unsigned long, beyond 64 bits, negative.
        (("RX", [2**64 - 1], [], None, False), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 1, target)"),
        (("RX", [2**70], [], None, False), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 1, target)"),
        (("RX", [-(2**40)], [], None, False), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 1, target)"),
        (("RX", [0], (1, -5), None, False), RuntimeError, CAST_ERROR + "<class 'tuple'>",
         "(item 2, ctrl)"),
        (("RX", 0, [], None, False), RuntimeError, CAST_ERROR + "<class 'int'>",
         "(item 1, target)"),
        (("RX", "0", [], None, False), RuntimeError, CAST_ERROR + "<class 'str'>",
         "(item 1, target)"),
        (("RX", [0], [], 0.5, True), RuntimeError, CAST_ERROR + "<class 'float'>",
         "(item 3, values)"),
        (("RX", [0], [], ["a"], True), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 3, values)"),
        (("RX", [0], [], [0.5, 10**400], True), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 3, values)"),
        (("RX", [0], [], None, True), RuntimeError, CAST_ERROR + "<class 'NoneType'>",
         "(item 3, values)"),
        (("RX", [0], [], None, "True"), RuntimeError, CAST_ERROR + "<class 'str'>",
         "(item 4, rotation)"),
        (("RX", [0], [], None, [1]), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 4, rotation)"),
        (("RX", [0], [], None, False, "yes"), RuntimeError, CAST_ERROR + "<class 'str'>",
         "(item 5, dagger)"),
        (("RX", [0], [], None, False, False, [0, 1]), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 6, control_states)"),
        (("RX", [0], [], None, False, False, 1), RuntimeError, CAST_ERROR + "<class 'int'>",
         "(item 6, control_states)"),
        (("\ud800", [0], [], None, False), RuntimeError, CAST_ERROR + "<class 'str'>",
         "(item 0, name)"),
        ("RX", RuntimeError, CAST_ERROR + "<class 'str'>", "(item 1, target)"),
        (RaisingIter(), LookupError, "iter", ""),
        (("RX", RaisingIter(), [], None, False), RuntimeError, CAST_ERROR, "(item 1, target)"),
        (("RX", RaisingLen(), [], None, False), LookupError, "len", "(item 1, target)"),
        (("RX", [RaisingIndex()], [], None, False), RuntimeError, CAST_ERROR + "<class 'list'>",
         "(item 1, target)"),
        (("RX", [0], [], None, RaisingBool()), RuntimeError, CAST_ERROR, "(item 4, rotation)"),
        (("RX", gen_raising(), [], None, False), LookupError, "gen", "(item 1, target)"),
        (("RX", [0], [], None, None, RaisingBool()), RuntimeError, CAST_ERROR, "(item 5, dagger)"),
    ],
)
def test_failures(gate, error, message, item):
    good = ("H", [0], [], None, False)
    with pytest.raises(error) as info:
        ct.gates_to_circuit_data([good, gate, good], 2)
    assert message in str(info.value)
    if error is RuntimeError:
        assert str(info.value).startswith(CAST_ERROR)
        # The C++ type is named, not '?' with a pointer to a compile flag.
        assert re.search(r" to C\+\+ type '[^?']+'", str(info.value)), str(info.value)
        assert "PYBIND11_DETAILED_ERROR_MESSAGES" not in str(info.value)
    assert info.value.__notes__ == [f"while converting gate 1 {item}".rstrip()]


def test_bad_name_in_short_tuple_reports_name_first():
    with pytest.raises(RuntimeError, match="^" + CAST_ERROR):
        ct.gates_to_circuit_data([(None, [0], [])], 1)
    with pytest.raises(IndexError):
        ct.gates_to_circuit_data([("RX", [0], [])], 1)


def test_arguments_are_not_changed():
    values = [0.1, 0.2]
    gates = [("RX", [0], [], values, True), ["H", [1], [], None, False]]
    snapshot = repr(gates)
    ct.gates_to_circuit_data(gates, 2)
    assert repr(gates) == snapshot


class Mutator:
    """An __index__ that rewrites the gate list while it is being converted."""

    def __init__(self, gates, action):
        self.gates, self.action = gates, action

    def __index__(self):
        self.action(self.gates)
        return 0


@pytest.mark.parametrize(
    "action, expected_names",
    [
        (lambda gates: gates.clear(), ["A"]),
        (lambda gates: gates.__delitem__(slice(1, None)), ["A"]),
        (lambda gates: gates.append(("D", [0], [], None, False)), ["A", "B", "C", "D"]),
        (lambda gates: gates.__setitem__(1, ("Z", [0], [], None, False)), ["A", "Z", "C"]),
    ],
)
def test_list_changed_during_conversion(action, expected_names):
    gates = []
    gates.append(("A", [Mutator(gates, action)], [], None, False))
    gates.append(("B", [0], [], None, False))
    gates.append(("C", [0], [], None, False))
    circuit = ct.gates_to_circuit_data(gates, 1)
    assert [g.name for g in circuit.gates] == expected_names


def test_element_dropped_during_its_own_conversion():
    gates = []

    def values():
        gates.clear()
        yield 0.25
        yield 0.5

    gates.append(["RX", [0], [], values(), True])
    circuit = ct.gates_to_circuit_data(gates, 1)
    assert circuit.gates[0].param.values == [0.25, 0.5]
    assert gates == []


def test_list_subclass_accepted():
    class GateList(list):
        pass

    circuit = ct.gates_to_circuit_data(GateList([("H", [0], [], None, False)]), 1)
    assert circuit.gates[0].name == "H"


def test_tuple_subclass_used_as_is():
    from collections import namedtuple

    Gate = namedtuple("Gate", "name target ctrl values rotation")
    circuit = ct.gates_to_circuit_data([Gate("RZ", [0], [], [0.5], True)], 1)
    assert circuit.gates[0].param.value == 0.5


class Str(str):
    pass


class Int(int):
    pass


class Float(float):
    pass


class Tuple(tuple):
    pass


EXACT = ("CRX", [1, 2], [0], [0.25, 0.5], True, False, "01")


def replaced(index, value):
    return EXACT[:index] + (value,) + EXACT[index + 1:]


# Each differs from EXACT in one object that is not of the exact type a simulator passes.
@pytest.mark.parametrize("variant", [
    Tuple(EXACT),
    replaced(0, Str("CRX")),
    replaced(1, [Int(1), 2]),
    replaced(2, (Int(0),)),
    replaced(3, [Float(0.25), 0.5]),
    replaced(3, (0.25, Float(0.5))),
    replaced(4, Int(1)),
    replaced(5, 0),
    replaced(6, Str("01")),
], ids=["tuple", "name", "target", "ctrl", "first value", "second value", "rotation", "dagger",
        "control_states"])
def test_subclasses_give_what_exact_types_give(variant):
    assert fields(one(variant)) == fields(one(EXACT))


@pytest.mark.parametrize("gate", [
    ("Ü", [0], [], None, False),
    ("RX", list(range(17)), [], [0.5, 0.25], True),
    ("RX", [0], list(range(3, 20)), [float(v) for v in range(17)], True),
    ("RX", [2**31, 2**32 - 1], [], [2**62, 2**70], True),
])
def test_beyond_the_exact_reader_is_read_in_full(gate):
    name, target, ctrl, values, rotation = gate
    g = one(gate)
    expected_values = [float(v) for v in values] if rotation else []
    assert (g.name, g.target, g.ctrl, g.param.values) == (name, target, ctrl, expected_values)


@pytest.mark.parametrize("qubit", [2**32, 2**64, 2**70, -(2**40), -(2**64)])
def test_large_or_negative_qubit_is_refused(qubit):
    with pytest.raises(RuntimeError, match="^" + re.escape(CAST_ERROR + "<class 'list'>")) as info:
        ct.gates_to_circuit_data([("H", [0], [], None, False), ("RX", [qubit], [], [0.5], True)], 1)
    assert info.value.__notes__ == ["while converting gate 1 (item 1, target)"]


def test_value_beyond_a_double_is_refused_everywhere():
    with pytest.raises(RuntimeError, match="^" + re.escape(CAST_ERROR + "<class 'list'>")) as info:
        ct.gates_to_circuit_data([("RX", [0], [], [0.5, 10**400], True)], 1)
    assert info.value.__notes__ == ["while converting gate 0 (item 3, values)"]
    circuit = ct.gates_to_circuit_data([("RX", [0], [], [0.5], True)], 1)
    with pytest.raises(RuntimeError, match="^values must be float, list, or numpy array$"):
        circuit.gates[0].param.values = [10**400]
    with pytest.raises(TypeError) as info:
        circuit.bind_parameters_cpp([0.5, 10**400])
    assert info.value.__notes__ == ["while binding element 1"]
    assert circuit.gates[0].param.values == 0.5
