import pytest

from helpers import build, rot


@pytest.fixture
def circuit():
    return build(rot("RX", [0.5]), rot("RY", [0.25]))


def test_fresh_group_is_empty(circuit):
    group = circuit.parameters
    assert (group.name, group.number, group.paras) == ("", 0, [])


def test_paras_read_gives_new_lists_of_shared_views(circuit):
    circuit.parameters.paras = [g.param for g in circuit.gates]
    first, second = circuit.parameters.paras, circuit.parameters.paras
    assert first is not second
    first[0].value = 0.75
    assert second[0].value == 0.75
    first.append(first[0])
    assert len(circuit.parameters.paras) == 2


def test_setting_value_through_paras_view_persists(circuit):
    circuit.parameters.paras = [circuit.gates[0].param]
    circuit.parameters.paras[0].value = 0.5
    assert circuit.parameters.paras[0].value == 0.5


def test_paras_stores_copies(circuit):
    circuit.gates[0].param.name = "a"
    circuit.gates[1].param.name = "b"
    circuit.parameters.paras = [circuit.gates[0].param, circuit.gates[1].param]
    circuit.gates[0].param.value = 9.0
    paras = circuit.parameters.paras
    assert [(p.name, p.values) for p in paras] == [("a", 0.5), ("b", 0.25)]


@pytest.mark.parametrize("container", [tuple, list, lambda xs: (x for x in xs)])
def test_paras_accepts_sequences_and_iterables(circuit, container):
    circuit.parameters.paras = container([circuit.gates[1].param, circuit.gates[0].param])
    assert [p.value for p in circuit.parameters.paras] == [0.25, 0.5]
    circuit.parameters.paras = []
    assert circuit.parameters.paras == []


@pytest.mark.parametrize("bad", ["ab", 1, None, [None], [1.0]])
def test_paras_rejects_and_keeps(circuit, bad):
    circuit.parameters.paras = [circuit.gates[0].param]
    with pytest.raises(TypeError, match="incompatible function arguments"):
        circuit.parameters.paras = bad
    assert [p.value for p in circuit.parameters.paras] == [0.5]


@pytest.mark.parametrize("number", [2147483647, -2147483648, 0, True])
def test_number_accepts_int32(circuit, number):
    circuit.parameters.number = number
    assert circuit.parameters.number == int(number)


@pytest.mark.parametrize("bad", [2147483648, -2147483649, 1.0, None, "1"])
def test_number_rejects_and_keeps(circuit, bad):
    circuit.parameters.number = 5
    with pytest.raises(TypeError, match="incompatible function arguments"):
        circuit.parameters.number = bad
    assert circuit.parameters.number == 5


def test_name_accepts_str_and_bytes(circuit):
    circuit.parameters.name = "weights"
    assert circuit.parameters.name == "weights"
    circuit.parameters.name = b"\xfe"
    with pytest.raises(UnicodeDecodeError):
        _ = circuit.parameters.name
    with pytest.raises(TypeError):
        circuit.parameters.name = 3
