"""Small helpers shared by the tests: gate tuples, circuits built from them, the messages the
tests match, objects whose Python hooks raise, and the environment of a child interpreter."""

import os

import circuitcore.types as ct

CAST_ERROR = "Unable to cast Python instance of type "
VALUES_ERROR = "values must be float, list, or numpy array"


def child_environment():
    """This process's environment, without any library search path."""
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    return env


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
