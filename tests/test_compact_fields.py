"""The records' texts, matrix and values through their attributes, around the sizes where
their storage changes (15 bytes inline, longer on the heap; an empty matrix; one value or a
list): what is written reads back byte for byte, survives every copy, and compares exactly."""

import pytest

import circuitcore
import circuitcore.types as ct

from helpers import build, fixed, rot

# The lengths where a text's path changes: empty (the one empty str), 15 (the longest inline),
# 16 (the shortest on the heap, the longest shared str) and 17 (decoded afresh). The texts hold
# NULs and a non-ASCII byte pair; tests/native/ walks every length of the type itself.
LENGTHS = [0, 15, 16, 17]
# Where a copy's path changes: inline, or on the heap.
COPY_LENGTHS = [15, 16]


def text(size, seed=0):
    alphabet = "ab\x00θcd\x00"  # θ is two bytes in UTF-8
    out = ""
    i = seed
    while len(out.encode()) < size:
        ch = alphabet[i % len(alphabet)]
        if len((out + ch).encode()) > size:
            ch = "z"
        out += ch
        i += 1
    return out


@pytest.fixture
def circuit():
    c = build(rot("RX", [0.5]), fixed("H"))
    c.parameters.paras = [c.gates[0].param]
    return c


TEXT_FIELDS = {
    "instruction name": lambda c: (c.gates[0], "name"),
    "control_states": lambda c: (c.gates[0], "control_states"),
    "parameter name": lambda c: (c.gates[0].param, "name"),
    "group name": lambda c: (c.parameters, "name"),
    "group parameter name": lambda c: (c.parameters.paras[0], "name"),
}


# Every length on one field; each field (its own getter and setter) once, on the heap.
TEXT_CASES = [("instruction name", size) for size in LENGTHS] + [
    (name, 16) for name in TEXT_FIELDS if name != "instruction name"]


@pytest.mark.parametrize("field, size", [(TEXT_FIELDS[name], size) for name, size in TEXT_CASES],
                         ids=[f"{name}-{size}" for name, size in TEXT_CASES])
def test_text_fields_hold_every_length(circuit, field, size):
    owner, name = field(circuit)
    value = text(size)
    assert len(value.encode()) == size
    setattr(owner, name, value)
    assert getattr(owner, name) == value
    setattr(owner, name, value.encode())
    assert getattr(owner, name) == value
    # A shorter and a longer text over it: the storage moves between inline and heap.
    for other in (text(size // 2, 1), text(size + 20, 2), value):
        setattr(owner, name, other)
        assert getattr(owner, name) == other


@pytest.mark.parametrize("size", COPY_LENGTHS)
def test_texts_survive_copies(circuit, size):
    gate = circuit.gates[0]
    gate.name, gate.control_states, gate.param.name = text(size), text(size, 1), text(size, 2)
    circuit.parameters.name = text(size, 3)
    circuit.parameters.paras = [gate.param]
    other = build(fixed("CX"))
    other.gates = [gate, gate]
    other.parameters = circuit.parameters
    other.gates[1].param = circuit.gates[0].param
    # The source changes after the copies; the copies keep what they took.
    gate.name, gate.control_states, gate.param.name = "x", text(40), ""
    circuit.parameters.name = "y" * 30
    for copy in other.gates:
        assert (copy.name, copy.control_states, copy.param.name) == (
            text(size), text(size, 1), text(size, 2))
    assert other.parameters.name == text(size, 3)
    assert other.parameters.paras[0].name == text(size, 2)
    rebuilt = ct.gates_to_circuit_data(circuitcore.to_gate_tuples(other), 2)
    assert [(g.name, g.control_states) for g in rebuilt.gates] == [
        (text(size), text(size, 1))] * 2


@pytest.mark.parametrize("size", COPY_LENGTHS)
def test_gate_tuple_texts_of_every_length(size):
    c = ct.gates_to_circuit_data(
        [(text(size), [0], [], None, False, False, text(size, 1)),
         (text(size).encode(), [0], [], None, False, False, bytearray(text(size, 1).encode()))],
        1)
    assert [(g.name, g.control_states) for g in c.gates] == [(text(size), text(size, 1))] * 2


# Names that agree with "RX" or with each other in their first 8 or 15 bytes, or differ only
# in trailing NULs, each once in the circuit: a count must find exactly the one that is equal.
CLOSE_NAMES = ["RX", "RX\x00", "RX" + "\x00" * 6, "RX" + "\x00" * 13, "RX" + "\x00" * 14,
               "RXRXRXRX", "RXRXRXRX\x00", "RXRXRXRXa", "G" * 15, "G" * 16, "G" * 15 + "\x00",
               "G" * 17, "", "\x00", "\x00" * 8, "\x00" * 16]


@pytest.mark.parametrize("name", CLOSE_NAMES)
def test_count_gate_is_exact_around_the_inline_limit(name):
    c = build(*[fixed(n) for n in CLOSE_NAMES])
    assert ct.count_gate_cpp(c, name) == 1
    assert ct.count_gate_cpp(c, name.encode()) == 1
    assert ct.count_gate_cpp(c, name + "?") == 0


@pytest.mark.parametrize("name", ["RX", "U3", "ISINGZZ"])
def test_arity_needs_the_exact_name(name):
    padded = [name + "\x00" * k for k in (1, 8, 14, 20)]
    c = build(rot(name, [0.0]), *[rot(p, [0.0]) for p in padded])
    assert ct.count_parameters_cpp(c) == {"RX": 1, "U3": 3, "ISINGZZ": 1}[name]


@pytest.mark.parametrize("size", [0, 1, 2, 4, 16, 1000])
def test_matrix_of_every_size_reads_back_and_copies(circuit, size):
    gate = circuit.gates[0]
    matrix = [complex(i, -i) for i in range(size)]
    gate.matrix = matrix
    assert gate.matrix == matrix
    other = build(fixed("CX"))
    other.gates = [gate, circuit.gates[1]]
    gate.matrix = [1j] * (size + 1)
    assert other.gates[0].matrix == matrix
    assert other.gates[1].matrix == []
    gate.matrix = []
    assert gate.matrix == [] and other.gates[0].matrix == matrix


@pytest.mark.parametrize("values", [0.25, [], [0.25], [0.25, 0.5], [0.125] * 100])
def test_values_keep_their_form_through_copies(circuit, values):
    param = circuit.gates[0].param
    param.values = values
    circuit.parameters.paras = [param]
    other = build(fixed("CX"))
    other.gates = [circuit.gates[0]]
    other.parameters = circuit.parameters
    param.values = [9.0] if isinstance(values, float) else 9.0
    for copy in (other.gates[0].param, other.parameters.paras[0]):
        assert copy.values == values
        assert type(copy.values) is type(values)
