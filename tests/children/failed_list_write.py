"""A list write that runs out of memory changes nothing (tests/test_hardening.py):

    failed_list_write.py ATTRIBUTE COUNT STEP

writes ATTRIBUTE (gates or paras) of a circuit of COUNT rotations, live views of the old list
held, under a limit raised STEP bytes at a time until the write both failed and succeeded;
checks the circuit after each, and prints the outcomes seen."""

import gc
import sys

from child_helpers import AddressSpaceLimit, rotations, status_bytes, warm_up_exceptions

attribute, count, step = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def build(name):
    circuit = rotations(count, name)
    circuit.parameters.paras = [g.param for g in circuit.gates]
    for p in circuit.parameters.paras:
        p.name = name
    return circuit


def contents(circuit):
    return ([g.name for g in circuit.gates], [p.name for p in circuit.parameters.paras])


def lists(circuit):
    return {"gates": circuit.gates, "paras": circuit.parameters.paras}


warm_up_exceptions()

replacement = lists(build("RY"))[attribute]
outcomes = set()
for extra in range(0, 80 * step, step):
    circuit = build("RX")
    before = contents(circuit)
    held = lists(circuit)[attribute][::7]  # live views: the old list is detached, not freed
    target = circuit if attribute == "gates" else circuit.parameters
    gc.collect()
    base = status_bytes("VmSize")
    with AddressSpaceLimit(base + extra):
        try:
            setattr(target, attribute, replacement)
            outcome = "ok"
        except MemoryError:
            outcome = "MemoryError"
    outcomes.add(outcome)
    after = contents(circuit)
    if outcome == "MemoryError":
        assert after == before, "a failed write changed the circuit"
        current = lists(circuit)[attribute]  # one list of views, not one per element
        assert all(current[i * 7] is view for i, view in enumerate(held))
    else:
        changed = 0 if attribute == "gates" else 1
        assert after[changed] == ["RY"] * count and after[1 - changed] == before[1 - changed]
        assert {view.name for view in held} == {"RX"}
    if len(outcomes) == 2:
        break
print(sorted(outcomes))
