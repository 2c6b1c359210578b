"""Build, bind, infer, view, replace and destroy many times: resident memory stays bounded
and every bound tensor's refcount comes back to where it started."""

import os
import pathlib
import sys

import torch

import circuitcore.types as ct

from helpers import run_python

CYCLES = int(os.environ.get("CIRCUITCORE_LEAK_CYCLES", "100000"))
# Resident growth allowed over all cycles, after a warm-up: far below one leaked byte a cycle
# for any record (an instruction alone is over 100 bytes).
GROWTH_LIMIT = 4 * 1024 * 1024

GATES = [
    ("RX", [0], [], [0.1], True),
    ("U3", [1], [], [0.1, 0.2, 0.3], True),
    ("CX", [1], [0], None, False),
    ("CRZ", [0], [1], [0.5], True, True, "1"),
    ["H", (2,), (), None, False],
]


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def cycle(tensors):
    circuit = ct.gates_to_circuit_data(GATES, 3)
    circuit.bind_parameters_cpp([0.5, 0.25, 0.125])
    circuit.bind_parameters_cpp([[0.5] * 8, [0.25] * 24, [0.125] * 8])
    circuit.bind_parameters_cpp(1, [2, 6, 3], 0)
    for tensor in tensors:
        circuit.bind_parameters_cpp_tensor(tensor)
        ct.infer_batch_size_cpp(circuit)
    views = circuit.gates
    param = views[1].param
    param.values = [1.0, 2.0]
    circuit.parameters.paras = [param, views[0].param]
    paras = circuit.parameters.paras
    circuit.gates = views[::-1] + views[:2]
    circuit.parameters = circuit.parameters
    circuit.bind_parameters_cpp_tensor(None)
    try:
        ct.infer_batch_size_cpp(circuit)
    except RuntimeError:
        pass
    circuit.bind_parameters_cpp_tensor(tensors[0])
    ct.count_parameters_cpp(circuit)
    ct.count_gate_cpp(circuit, "RX")
    paras[0].name = "stale"
    views[0].name = "stale"
    return circuit


def in_fresh_process(name):
    """Run one measurement alone: in a test worker, what other tests left behind (threads,
    caches, a fragmented heap) moves the resident size by megabytes."""
    here = pathlib.Path(__file__).parent
    result = run_python("-c", f"import test_leaks; test_leaks.{name}()", cwd=here)
    print(result.stdout)
    assert result.returncode == 0, result.stdout[-2000:] + result.stderr[-3000:]


def test_many_cycles_leak_nothing():
    in_fresh_process("many_cycles_leak_nothing")


def test_reassigning_gates_holds_no_old_lists():
    in_fresh_process("reassigning_gates_holds_no_old_lists")


def many_cycles_leak_nothing():
    tensors = [torch.zeros(2, 12), torch.zeros(3, 4, 5), torch.zeros(7)]
    before = [sys.getrefcount(tensors[i]) for i in range(len(tensors))]
    for _ in range(min(CYCLES, 2000)):
        cycle(tensors)
    start = resident_bytes()
    kept = None
    for _ in range(CYCLES):
        kept = cycle(tensors)
    del kept
    growth = resident_bytes() - start
    print(f"\n{CYCLES} cycles: resident growth {growth / 1024:.0f} KiB")
    assert [sys.getrefcount(tensors[i]) for i in range(len(tensors))] == before
    if not os.environ.get("CIRCUITCORE_SANITIZED"):
        assert growth < GROWTH_LIMIT


def reassigning_gates_holds_no_old_lists():
    circuit = ct.gates_to_circuit_data(GATES, 3)
    source = ct.gates_to_circuit_data(GATES * 40, 3).gates
    kept = circuit.gates[0]  # one stale view keeps its own generation, and only that one
    rounds = max(CYCLES // 5, 1000)
    for _ in range(min(rounds, 2000)):
        circuit.gates = source
    start = resident_bytes()
    for _ in range(rounds):
        circuit.gates = source
        circuit.parameters.paras = [g.param for g in source[:10]]
    growth = resident_bytes() - start
    print(f"\n{rounds} reassignments of 200 gates: resident growth {growth / 1024:.0f} KiB")
    assert kept.name == "RX"
    assert len(circuit.gates) == 200
    if not os.environ.get("CIRCUITCORE_SANITIZED"):
        assert growth < GROWTH_LIMIT
