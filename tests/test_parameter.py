import numpy as np
import pytest

from helpers import VALUES_ERROR, RaisingIter, RaisingLen, build, rot


@pytest.fixture
def param():
    """A Parameter view inside a rotation gate that holds a batch of two values."""
    circuit = build(rot("RX", [0.3, 0.4]))
    return circuit.gates[0].param


def test_default_parameter_group_element_reads_zero():
    circuit = build()
    source = build(rot("RX", [0.5])).gates[0].param
    source.values = 0.0
    source.name = ""
    circuit.parameters.paras = [source]
    p = circuit.parameters.paras[0]
    assert (p.value, p.values, p.name) == (0.0, 0.0, "")


@pytest.mark.parametrize(
    "assigned, values, value",
    [
        (0.25, 0.25, 0.25),
        ([0.1, 0.2, 0.3], [0.1, 0.2, 0.3], 0.1),
        ([], [], 0.0),
        ([7], [7.0], 7.0),
        ((1, 2), [1.0, 2.0], 1.0),
        (np.array([1.5, 2.5]), [1.5, 2.5], 1.5),
        (np.float64(0.75), 0.75, 0.75),
        (bytearray(b"\x01\x02"), [1.0, 2.0], 1.0),
        ((x / 2 for x in range(3)), [0.0, 0.5, 1.0], 0.0),
        ({2.0}, [2.0], 2.0),
        ({1: "a"}.keys(), [1.0], 1.0),
        ([True, np.int64(3)], [1.0, 3.0], 1.0),
    ],
)
def test_values_setter_accepts(param, assigned, values, value):
    param.values = assigned
    read = param.values
    assert read == values
    assert type(read) is type(values)
    if isinstance(read, list):
        assert all(type(v) is float for v in read)
    assert param.value == value


@pytest.mark.parametrize(
    "bad", [3, True, None, "1.5", b"12", {"a": 1}, [0.1, "x"], [None], [10**400], RaisingLen(), RaisingIter(), object()]
)
def test_values_setter_rejects_and_keeps_value(param, bad):
    with pytest.raises(RuntimeError, match=f"^{VALUES_ERROR}$"):
        param.values = bad
    assert param.values == [0.3, 0.4]


def test_values_read_is_a_fresh_copy(param):
    first = param.values
    first.append(9.0)
    assert param.values == [0.3, 0.4]
    assert param.values is not param.values


def test_values_assignment_copies_the_list(param):
    source = [1.0, 2.0]
    param.values = source
    source.append(3.0)
    assert param.values == [1.0, 2.0]


@pytest.mark.parametrize("assigned, stored", [(3, 3.0), (0.5, 0.5), (np.int32(2), 2.0), (True, 1.0)])
def test_value_setter_replaces_list_with_float(param, assigned, stored):
    param.value = assigned
    assert param.values == stored
    assert type(param.values) is float


@pytest.mark.parametrize("bad", ["1.0", None, [1.0]])
def test_value_setter_rejects(param, bad):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        param.value = bad
    assert param.values == [0.3, 0.4]


def test_name_round_trip_and_bytes(param):
    param.name = "theta_0"
    assert param.name == "theta_0"
    param.name = "θ"
    assert param.name == "θ"
    param.name = b"raw"
    assert param.name == "raw"
    param.name = b"\xff"
    with pytest.raises(UnicodeDecodeError):
        _ = param.name
    with pytest.raises(TypeError):
        param.name = 1
    param.name = bytearray(b"ba")
    assert param.name == "ba"


def test_view_writes_reach_the_owner():
    circuit = build(rot("RX", [0.3]))
    view = circuit.gates[0].param
    view.values = [1.0, 2.0]
    assert circuit.gates[0].param.values == [1.0, 2.0]
