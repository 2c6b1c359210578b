import pytest

import circuitcore.types as ct

from helpers import build, fixed, rot


def test_gates_are_views(three_gates):
    gates = three_gates.gates
    assert [g.name for g in gates] == ["RX", "H", "CX"]
    gates[0].name = "RY"
    assert three_gates.gates[0].name == "RY"
    assert three_gates.gates[0] is three_gates.gates[0]  # a live view is reused


def test_gates_list_is_the_callers_own(three_gates):
    gates = three_gates.gates
    gates.append(gates[0])
    gates.clear()
    assert len(three_gates.gates) == 3


def test_assigned_gates_are_copies(three_gates):
    other = build()
    other.gates = three_gates.gates
    three_gates.gates[0].name = "RZ"
    three_gates.gates[0].param.value = 9.0
    assert other.gates[0].name == "RX"
    assert other.gates[0].param.value == 0.5


def test_gates_accept_views_of_the_same_circuit(three_gates):
    three_gates.gates = list(reversed(three_gates.gates)) + [three_gates.gates[0]]
    assert [g.name for g in three_gates.gates] == ["CX", "H", "RX", "RX"]


def test_empty_gates(three_gates):
    three_gates.gates = []
    assert three_gates.gates == []
    assert ct.count_gate_cpp(three_gates, "RX") == 0


@pytest.mark.parametrize("bad", [[None], [1], 5, "RX", None, [build()]])
def test_gates_reject_and_keep(three_gates, bad):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        three_gates.gates = bad
    assert [g.name for g in three_gates.gates] == ["RX", "H", "CX"]


@pytest.mark.parametrize("count", [0, 4294967295, 7])
def test_num_qubits_accepts_uint32(three_gates, count):
    three_gates.num_qubits = count
    assert three_gates.num_qubits == count


@pytest.mark.parametrize("bad", [-1, 4294967296, 2.0, None])
def test_num_qubits_rejects_and_keeps(three_gates, bad):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        three_gates.num_qubits = bad
    assert three_gates.num_qubits == 4


def test_parameters_view_and_assignment(three_gates):
    view = three_gates.parameters
    view.name = "weights"
    assert three_gates.parameters.name == "weights"
    other = build(rot("RY", [0.1]))
    other.parameters.name = "other"
    other.parameters.number = 3
    other.parameters.paras = [other.gates[0].param]
    three_gates.parameters = other.parameters
    other.parameters.paras[0].value = 7.0
    group = three_gates.parameters
    assert (group.name, group.number, [p.value for p in group.paras]) == ("other", 3, [0.1])
    assert view.name == "other"  # the view is of the stored group, which kept its identity


def test_parameters_self_assignment(three_gates):
    three_gates.parameters.paras = [three_gates.gates[0].param]
    three_gates.parameters = three_gates.parameters
    assert [p.value for p in three_gates.parameters.paras] == [0.5]


@pytest.mark.parametrize("bad", [None, 1, "group"])
def test_parameters_reject_and_keep(three_gates, bad):
    three_gates.parameters.name = "keep"
    with pytest.raises(TypeError, match="incompatible function arguments"):
        three_gates.parameters = bad
    assert three_gates.parameters.name == "keep"


def test_views_keep_the_circuit_alive():
    import gc

    gate = build(fixed("H")).gates[0]
    param = build(rot("RX", [0.5])).parameters
    gc.collect()
    assert gate.name == "H"
    assert param.paras == []
    p = build(rot("RX", [0.25])).gates[0].param
    gc.collect()
    assert p.value == 0.25
