"""Small helpers shared by the tests: gate tuples, circuits built from them, the messages the
tests match, and objects whose Python hooks raise."""

import circuitcore.types as ct

CAST_ERROR = "Unable to cast Python instance of type "
VALUES_ERROR = "values must be float, list, or numpy array"


def build(*gates, num_qubits=4):
    return ct.gates_to_circuit_data(list(gates), num_qubits)


def rot(name, values, target=(0,)):
    return (name, list(target), [], list(values), True)


def fixed(name, target=(0,), ctrl=()):
    return (name, list(target), list(ctrl), None, False)


class RaisingIndex:
    def __index__(self):
        raise ArithmeticError("index")


class RaisingBool:
    def __bool__(self):
        raise ArithmeticError("bool")


class RaisingIter:
    def __iter__(self):
        raise LookupError("iter")


class RaisingLen:
    def __len__(self):
        raise LookupError("len")

    def __getitem__(self, index):
        raise IndexError(index)
