import pytest
import torch

import circuitcore
import circuitcore.types as ct

from helpers import build, fixed, rot

TABLE = {
    "RX": 1, "RY": 1, "RZ": 1, "U1": 1, "P": 1, "CRX": 1, "CRY": 1, "CRZ": 1, "CP": 1,
    "CU1": 1, "ISINGZZ": 1, "IZZ": 1, "RXX": 1, "RYY": 1, "RZZ": 1,
    "R": 2, "U2": 2, "CU2": 2, "U3": 3, "U": 3, "CU3": 3, "CU": 4,
}
UNKNOWN = ["rx", "Rx", "RX ", " RX", "", "H", "CX", "SWAP", "RZX", "CRX1", "CU4", "ISINGZ",
           "ISINGZZZ", "R\x00", "RX\x00", "U\x003"]


@pytest.mark.parametrize("name, arity", list(TABLE.items()) + [(n, 0) for n in UNKNOWN])
def test_arity_through_count_parameters(name, arity):
    assert ct.count_parameters_cpp(build(rot(name, [0.0]))) == arity
    assert ct.count_parameters_cpp(build(fixed(name))) == 0


# Every row, and each row's name in lower case, with a trailing blank, or cut by a byte.
LOOK_ALIKES = sorted({variant for name in TABLE
                      for variant in (name.lower(), name + " ", name[:-1])} - TABLE.keys())


@pytest.mark.parametrize("form", [str, str.encode, lambda name: bytearray(name.encode())],
                         ids=["str", "bytes", "bytearray"])
@pytest.mark.parametrize("name, arity", list(TABLE.items()) +
                         [(n, 0) for n in UNKNOWN + LOOK_ALIKES])
def test_gate_arity_reads_the_table(name, arity, form):
    assert circuitcore.gate_arity(form(name)) == arity


@pytest.mark.parametrize("name", [b"\xffRX", b"RX\xff", b"\x80", bytearray(b"U\xc3"), b"\xc3\x28"])
def test_gate_arity_of_bytes_that_are_no_utf8_is_zero(name):
    assert circuitcore.gate_arity(name) == 0


@pytest.mark.parametrize("call", [lambda: circuitcore.gate_arity(1),
                                  lambda: circuitcore.gate_arity(None),
                                  lambda: circuitcore.gate_arity(memoryview(b"RX")),
                                  lambda: circuitcore.gate_arity("\ud800"),  # no UTF-8 form
                                  lambda: circuitcore.gate_arity(name="RX"),
                                  lambda: circuitcore.gate_arity()])
def test_gate_arity_refuses_what_is_no_name(call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call()


def test_invalid_utf8_name_has_arity_zero():
    c = build(rot("RX", [0.0]))
    c.gates[0].name = b"\xffRX"
    assert ct.count_parameters_cpp(c) == 0
    assert ct.count_gate_cpp(c, b"\xffRX") == 1


@pytest.fixture
def mixed():
    return build(rot("RX", [0.1]), rot("CU3", [1, 2, 3]), rot("H", [0.0]), fixed("CX"),
                 fixed("RZ"), fixed("RX"))


def test_count_parameters(mixed):
    assert ct.count_parameters_cpp(mixed) == 4


@pytest.mark.parametrize("name, count", [("RX", 2), ("CU3", 1), ("rx", 0), ("", 0), ("C", 0),
                                         ("CU", 0), (b"RX", 2), (bytearray(b"CX"), 1)])
def test_count_gate(mixed, name, count):
    assert ct.count_gate_cpp(mixed, name) == count


def test_count_gate_empty_name():
    c = build(fixed(""), fixed("H"), fixed(""))
    assert ct.count_gate_cpp(c, "") == 2


def test_count_long_names():
    long_name = "G" * 40
    c = build(fixed(long_name), fixed(long_name + "H"), fixed(long_name[:-1]))
    assert ct.count_gate_cpp(c, long_name) == 1


def test_empty_circuit():
    c = build()
    assert ct.count_parameters_cpp(c) == 0
    assert ct.count_gate_cpp(c, "RX") == 0


def test_binding_does_not_change_counts(mixed):
    mixed.bind_parameters_cpp([[1.0] * 9] * 3)
    mixed.bind_parameters_cpp_tensor(torch.zeros(3, 3))
    assert ct.count_parameters_cpp(mixed) == 4
    assert ct.count_gate_cpp(mixed, "RX") == 2


@pytest.mark.parametrize(
    "call",
    [
        lambda c: ct.count_gate_cpp(None, "RX"),
        lambda c: ct.count_gate_cpp(c, 1),
        lambda c: ct.count_gate_cpp(c, "\ud800"),
        lambda c: ct.count_gate_cpp(c),
        lambda c: ct.count_parameters_cpp(None),
        lambda c: ct.count_parameters_cpp(c.gates[0]),
    ],
)
def test_bad_arguments(mixed, call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(mixed)
