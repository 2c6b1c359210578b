"""A call refused by the recursion guard near Python's limit refuses no later call
(tests/test_recursion.py): prints the refusal, then the result of the same call at the top."""

import sys

import circuitcore.types as ct

circuit = ct.gates_to_circuit_data([("RX", [0], [], [0.5], True)], 1)


def at_depth(levels):
    if levels:
        return at_depth(levels - 1)
    try:
        ct.count_gate_cpp(circuit, "RX")
    except RecursionError as error:
        return str(error)


sys.setrecursionlimit(2000)
print(at_depth(1980))
print(ct.count_gate_cpp(circuit, "RX"))
