"""Views made while the address space runs out (tests/test_hardening.py):

    views_under_memory_limit.py OPERATION COUNT STEP

makes the views of OPERATION (gates, paras or param) of a circuit of COUNT rotations under a
limit raised STEP bytes at a time, checks the circuit after each try, and prints the outcomes
seen."""

import gc
import sys

import circuitcore.types as ct

from child_helpers import AddressSpaceLimit, rotations, status_bytes, warm_up_exceptions

operation, count, step = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
circuit = rotations(count)
circuit.parameters.paras = [circuit.gates[0].param] * count
warm_up_exceptions()
gc.collect()
OPERATIONS = {
    "gates": lambda: circuit.gates,
    "paras": lambda: circuit.parameters.paras,
    "param": lambda: [g.param for g in circuit.gates],
}

base = status_bytes("VmSize")
outcomes = set()
for extra in range(0, 80 * step, step):
    with AddressSpaceLimit(base + extra):
        try:
            views = OPERATIONS[operation]()
            del views
            outcomes.add("ok")
        except MemoryError:
            outcomes.add("MemoryError")
    assert ct.count_gate_cpp(circuit, "RX") == ct.count_parameters_cpp(circuit) == count
assert len(circuit.parameters.paras) == count and circuit.parameters.paras[-1].value == 0.5
assert [g.param.value for g in circuit.gates] == [0.5] * count
print(sorted(outcomes))
