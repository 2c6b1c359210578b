import numpy as np
import pytest

from helpers import build, rot


@pytest.fixture
def gate():
    return build(rot("RX", [0.5])).gates[0]


def test_fresh_instruction_fields(gate):
    assert gate.name == "RX"
    assert gate.matrix == []
    assert gate.target == [0] and gate.ctrl == []
    assert gate.rotation is True and gate.dagger is False
    assert gate.control_states == ""


def test_matrix_converts_numbers_to_complex(gate):
    gate.matrix = [1, 0.5, 2j]
    assert gate.matrix == [1 + 0j, 0.5 + 0j, 2j]
    assert all(type(z) is complex for z in gate.matrix)


@pytest.mark.parametrize("field", ["target", "ctrl"])
def test_qubit_lists_round_trip(gate, field):
    setattr(gate, field, [0, 4294967295])
    assert getattr(gate, field) == [0, 4294967295]
    setattr(gate, field, (q for q in (3, 2)))
    assert getattr(gate, field) == [3, 2]
    read = getattr(gate, field)
    read.append(7)
    assert getattr(gate, field) == [3, 2]


BAD_QUBITS = [[-1], [4294967296], [1.0], 3, "01", [None], None]
BAD_MATRIX = [3, "01", [None], ["x"], None]


@pytest.mark.parametrize(
    "field, bad",
    [(f, b) for f in ("target", "ctrl") for b in BAD_QUBITS] + [("matrix", b) for b in BAD_MATRIX],
)
def test_list_fields_reject_and_keep(gate, field, bad):
    gate.matrix = [1j]
    before = getattr(gate, field)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        setattr(gate, field, bad)
    assert getattr(gate, field) == before


def test_control_states_is_text(gate):
    gate.control_states = "01"
    assert gate.control_states == "01"
    with pytest.raises(TypeError):
        gate.control_states = [0, 1]
    assert gate.control_states == "01"


@pytest.mark.parametrize(
    "assigned, stored", [(None, False), (2, True), (0, False), (np.bool_(True), True), (0.0, False)]
)
@pytest.mark.parametrize("field", ["rotation", "dagger"])
def test_flags_use_truth_value(gate, field, assigned, stored):
    setattr(gate, field, assigned)
    assert getattr(gate, field) is stored


@pytest.mark.parametrize("bad", ["True", [1]])
def test_flags_reject_objects_without_numeric_truth(gate, bad):
    with pytest.raises(TypeError):
        gate.rotation = bad
    assert gate.rotation is True


def test_param_view_and_copy_assignment(gate):
    view = gate.param
    view.value = 0.5
    assert gate.param.value == 0.5
    other = build(rot("RY", [0.1, 0.2])).gates[0].param
    other.name = "phi"
    gate.param = other
    other.value = 9.0
    assert (gate.param.name, gate.param.values) == ("phi", [0.1, 0.2])
    # The field keeps its identity: the old view sees the copied-in value.
    assert view.values == [0.1, 0.2]


def test_param_rejects_none(gate):
    with pytest.raises(TypeError):
        gate.param = None
    assert gate.param.value == 0.5


def test_name_bytes_and_invalid_utf8(gate):
    gate.name = b"CU3"
    assert gate.name == "CU3"
    gate.name = b"\x80"
    with pytest.raises(UnicodeDecodeError):
        _ = gate.name


@pytest.mark.parametrize("size", [0, 1, 2, 3, 5, 64, 1000])
def test_qubit_lists_of_any_length_survive_copies(size):
    # Short lists are held inside the instruction, longer ones on the heap.
    qubits = list(range(7, 7 + size))
    circuit = build(("G", qubits, qubits[::-1], None, False))
    gate = circuit.gates[0]
    assert (gate.target, gate.ctrl) == (qubits, qubits[::-1])
    copy = build()
    copy.gates = circuit.gates * 3
    for grow in (size + 1, 0, 2, size * 2 + 3):
        gate.target = list(range(grow))
        gate.ctrl = gate.target + [1]
        assert gate.target == list(range(grow))
        assert gate.ctrl == list(range(grow)) + [1]
    assert [g.target for g in copy.gates] == [qubits] * 3
    assert [g.ctrl for g in copy.gates] == [qubits[::-1]] * 3
    copy.gates = copy.gates[1:]
    assert [g.target for g in copy.gates] == [qubits] * 2
