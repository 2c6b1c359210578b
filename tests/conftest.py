import pytest

import circuitcore.types as ct

CAST_ERROR = "Unable to cast Python instance of type "
VALUES_ERROR = "values must be float, list, or numpy array"


def build(*gates, num_qubits=4):
    return ct.gates_to_circuit_data(list(gates), num_qubits)


def rot(name, values, target=(0,)):
    return (name, list(target), [], list(values), True)


def fixed(name, target=(0,), ctrl=()):
    return (name, list(target), list(ctrl), None, False)


@pytest.fixture
def three_gates():
    return build(rot("RX", [0.5]), fixed("H", (1,)), ("CX", [1], [0], None, False))


@pytest.fixture
def mixed_rotations():
    """RX (rotation), H (no rotation), RY (rotation), U3 (rotation)."""
    return build(rot("RX", [0.0]), fixed("H"), rot("RY", [0.0]), rot("U3", [9.0, 9.0, 9.0]))
