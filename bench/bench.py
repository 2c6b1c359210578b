"""Side-by-side benchmark: circuitcore against plain Python on a layered ansatz and against
the floor (plain C-API code over the same records, bench/floor), with the memory per gate and,
where valgrind is installed, instructions per gate."""

import argparse
import ctypes
import gc
import io
import os
import pickle
import random
import re
import shutil
import statistics
import subprocess
import sys
import time
import tracemalloc
import warnings

import torch

import circuitcore
import circuitcore.types as ct

import floor
import plain_python as py

BATCH = 64


def ansatz(num_gates, num_qubits=16):
    """Layers of H, RX, RY, RZ and U3 on every qubit, then a CX chain; cut to num_gates."""
    gates = []
    layer = 0
    while len(gates) < num_gates:
        for q in range(num_qubits):
            gates.append(("H", [q], [], None, False))
            gates.append(("RX", [q], [], [0.1 * layer], True))
            gates.append(("RY", [q], [], [0.2], True))
            gates.append(("RZ", [q], [], [0.3], True))
            gates.append(("U3", [q], [], [0.1, 0.2, 0.3], True))
        for q in range(num_qubits - 1):
            gates.append(("CX", [q + 1], [q], None, False))
        layer += 1
    return gates[:num_gates]


def median_seconds(operation, repeats, cold=False):
    """Median time of `operation`; `cold`: each run after a full collection, which also
    evicts the circuit from the caches."""
    times = []
    for _ in range(repeats):
        if cold:
            gc.collect()
        start = time.perf_counter()
        operation()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def alternated_ns(operation, other, repeats, n):
    """Median ns per item of two operations over n items, run in turn so that both see the
    same load on a shared machine."""
    ours, theirs = [], []
    for _ in range(repeats):
        ours.append(median_seconds(operation, 1))
        theirs.append(median_seconds(other, 1))
    return statistics.median(ours) / n * 1e9, statistics.median(theirs) / n * 1e9


class Heap:
    """Bytes in use in the C heap (glibc), for the native records."""

    def __init__(self):
        self.libc = ctypes.CDLL("libc.so.6")

        class MallInfo2(ctypes.Structure):
            _fields_ = [(n, ctypes.c_size_t) for n in
                        ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                         "uordblks", "fordblks", "keepcost")]

        self.libc.mallinfo2.restype = MallInfo2

    def in_use(self):
        info = self.libc.mallinfo2()
        return info.uordblks + info.hblkhd


def heap_bytes_per_gate(gates):
    heap = Heap()
    gc.collect()
    before = heap.in_use()
    circuit = ct.gates_to_circuit_data(gates, 16)
    native = (heap.in_use() - before) / len(gates)
    del circuit
    tracemalloc.start()
    circuit = py.gates_to_circuit(gates, 16)
    python = tracemalloc.get_traced_memory()[0] / len(gates)
    tracemalloc.stop()
    del circuit
    return native, python


MEMORY_CHILD = """
import sys
sys.path.insert(0, {bench!r})
import bench
print(*bench.heap_bytes_per_gate(bench.ansatz({n})))
"""


def memory_per_gate(n):
    """Heap bytes per gate of a circuit of n gates and of its plain-Python twin, measured in a
    fresh process: this one holds a freed large gate buffer kept for reuse, and a circuit built
    on it would add nothing to the heap."""
    code = MEMORY_CHILD.format(bench=os.path.dirname(os.path.abspath(__file__)), n=n)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True)
    native, python = (float(x) for x in out.stdout.split())
    return native, python


def operations(gates):
    """(name, native operation, plain-Python operation) on circuits built from `gates`."""
    native = ct.gates_to_circuit_data(gates, 16)
    plain = py.gates_to_circuit(gates, 16)
    rotations = sum(1 for g in gates if g[4])
    floats = [0.5] * rotations
    lists = [[0.5] * BATCH for _ in range(rotations)]
    tensor = torch.zeros(1, BATCH * 3)

    # The walks read circuits of their own: the binders above leave batches in `native`.
    walked = ct.gates_to_circuit_data(gates, 16)
    walked_plain = py.gates_to_circuit(gates, 16)

    def read_views():
        for gate in walked.gates:
            _ = gate.name, gate.target, gate.param.value

    def read_tuples():
        for gate in circuitcore.to_gate_tuples(walked):
            gate[0], gate[1], gate[3]

    def tensor_native():
        native.bind_parameters_cpp_tensor(tensor)
        return ct.infer_batch_size_cpp(native)

    def tensor_plain():
        py.bind_tensor(plain, tensor)
        return py.infer_batch_size(plain)

    return [
        ("gates_to_circuit_data", lambda: ct.gates_to_circuit_data(gates, 16),
         lambda: py.gates_to_circuit(gates, 16)),
        ("bind floats", lambda: native.bind_parameters_cpp(floats),
         lambda: py.bind_floats(plain, floats)),
        (f"bind lists ({BATCH}/gate)", lambda: native.bind_parameters_cpp(lists),
         lambda: py.bind_lists(plain, lists)),
        ("bind tensor + infer", tensor_native, tensor_plain),
        ("count_parameters_cpp", lambda: ct.count_parameters_cpp(native),
         lambda: py.count_parameters(plain)),
        ("count_gate_cpp", lambda: ct.count_gate_cpp(native, "RY"),
         lambda: py.count_gate(plain, "RY")),
        ("read gates", lambda: native.gates, lambda: py.read_gates(plain)),
        ("read loop (views)", read_views, lambda: py.read_loop(walked_plain)),
        ("read loop (tuples)", read_tuples, lambda: py.read_loop(walked_plain)),
    ]


def floor_operations(gates, floor_module):
    """(name, native operation, floor operation): the same work on the same records."""
    native = ct.gates_to_circuit_data(gates, 16)
    lowest = floor_module.gates_to_circuit_data(gates, 16)
    # A float object per value, as a training step's values are: the floor reads each where it
    # is, twice, and one object shared by all (`[0.5] * n`) would stay in the nearest cache.
    draw = random.Random(1).random
    floats = [draw() for g in gates if g[4]]
    return [
        ("gates_to_circuit_data", lambda: ct.gates_to_circuit_data(gates, 16),
         lambda: floor_module.gates_to_circuit_data(gates, 16)),
        ("bind floats", lambda: native.bind_parameters_cpp(floats),
         lambda: floor_module.bind_floats(lowest, floats)),
        ("count_parameters_cpp", lambda: ct.count_parameters_cpp(native),
         lambda: floor_module.count_parameters(lowest)),
        ("count_gate_cpp", lambda: ct.count_gate_cpp(native, "RY"),
         lambda: floor_module.count_gate(lowest, "RY")),
    ]


def snapshot_operations(gates):
    """(name, operation, what it is compared with): save and load against the pickle round
    trip of gate tuples, and load against gates_to_circuit_data from tuples in memory."""
    circuit = ct.gates_to_circuit_data(gates, 16)
    tuples = circuitcore.to_gate_tuples(circuit)
    saved = io.BytesIO()
    circuitcore.save(circuit, saved)
    data = saved.getvalue()

    def save_and_load():
        stream = io.BytesIO()
        circuitcore.save(circuit, stream)
        return circuitcore.load(io.BytesIO(stream.getvalue()))

    def pickle_round_trip():
        return ct.gates_to_circuit_data(pickle.loads(pickle.dumps(circuitcore.to_gate_tuples(
            circuit), pickle.HIGHEST_PROTOCOL)), 16)

    return [
        ("save + load", save_and_load, "pickle round trip", pickle_round_trip),
        ("load", lambda: circuitcore.load(io.BytesIO(data)),
         "gates_to_circuit_data", lambda: ct.gates_to_circuit_data(tuples, 16)),
        ("save", lambda: circuitcore.save(circuit, io.BytesIO()), "pickle round trip",
         pickle_round_trip),
        ("from_columns(to_columns)",
         lambda: circuitcore.from_columns(circuitcore.to_columns(circuit)),
         "gates_to_circuit_data", lambda: ct.gates_to_circuit_data(tuples, 16)),
    ]


COLD_CHILD = """
import io, pickle, sys, time
import circuitcore, circuitcore.types as ct
mode, folder = sys.argv[1], sys.argv[2]
if mode == "gates_to_circuit_data":
    with open(folder + "/tuples.pickle", "rb") as f:
        tuples = pickle.load(f)
    start = time.perf_counter()
    ct.gates_to_circuit_data(tuples, 16)
else:
    circuit = None if mode == "load" else circuitcore.load(folder + "/circuit.safetensors")
    start = time.perf_counter()
    if mode == "load":
        circuitcore.load(folder + "/circuit.safetensors")
    elif mode == "save + load":  # in memory, as the pickle round trip
        stream = io.BytesIO()
        circuitcore.save(circuit, stream)
        stream.seek(0)
        circuitcore.load(stream)
    elif mode == "save + load, path":  # as a job hands a circuit to another
        circuitcore.save(circuit, folder + "/handed.safetensors")
        circuitcore.load(folder + "/handed.safetensors")
    elif mode == "pickle through a file":
        with open(folder + "/handed.pickle", "wb") as f:
            pickle.dump(circuitcore.to_gate_tuples(circuit), f, pickle.HIGHEST_PROTOCOL)
        with open(folder + "/handed.pickle", "rb") as f:
            ct.gates_to_circuit_data(pickle.load(f), 16)
    else:
        ct.gates_to_circuit_data(pickle.loads(pickle.dumps(circuitcore.to_gate_tuples(circuit),
                                                           pickle.HIGHEST_PROTOCOL)), 16)
print(time.perf_counter() - start)
"""

# (ours, compared with): each timed in fresh processes, the files in the page cache.
COLD_SNAPSHOT = [("load", "gates_to_circuit_data"), ("save + load", "pickle round trip"),
                 ("save + load, path", "pickle through a file")]


def cold_snapshot_rows(gates, samples):
    """Median seconds of each cold row's two operations, one fresh process per sample."""
    import tempfile
    circuit = ct.gates_to_circuit_data(gates, 16)
    with tempfile.TemporaryDirectory() as folder:
        circuitcore.save(circuit, folder + "/circuit.safetensors")
        with open(folder + "/tuples.pickle", "wb") as f:
            pickle.dump(circuitcore.to_gate_tuples(circuit), f, pickle.HIGHEST_PROTOCOL)

        def sample(mode):
            out = subprocess.run([sys.executable, "-c", COLD_CHILD, mode, folder],
                                 capture_output=True, text=True, check=True).stdout
            return float(out)

        rows = []
        for ours, theirs in COLD_SNAPSHOT:
            times = {ours: [], theirs: []}
            for _ in range(samples):  # alternated, as the warm rows are
                for mode in times:
                    times[mode].append(sample(mode))
            rows.append((ours, statistics.median(times[ours]), theirs,
                         statistics.median(times[theirs])))
        return rows


def one_gate_rows(repeats=2001):
    """Save + load of a one-gate circuit, and Qiskit's QPY dump + load of one gate."""
    circuit = ct.gates_to_circuit_data([("RX", [0], [], [0.5], True)], 1)

    def save_and_load():
        stream = io.BytesIO()
        circuitcore.save(circuit, stream)
        stream.seek(0)
        circuitcore.load(stream)

    try:
        import qiskit
        from qiskit import qpy
    except ImportError:
        return [("save + load", median_seconds(save_and_load, repeats))], \
            "qiskit not installed: no QPY row"
    qc = qiskit.QuantumCircuit(1)
    qc.rx(0.5, 0)

    def qpy_round_trip():
        stream = io.BytesIO()
        qpy.dump(qc, stream)
        stream.seek(0)
        qpy.load(stream)

    # Alternated, as the other compared rows: run one after the other, the two saw different
    # loads on a shared machine and swapped places between runs.
    ours, theirs = alternated_ns(save_and_load, qpy_round_trip, repeats, 1)
    return [("save + load", ours / 1e9),
            (f"QPY dump + load (qiskit {qiskit.__version__})", theirs / 1e9)], None


# Walks whose time depends on what the caches hold: also measured cold.
COLD = {"read loop (views)", "read loop (tuples)"}


def check_agreement(gates, floor_module):
    native = ct.gates_to_circuit_data(gates, 16)
    plain = py.gates_to_circuit(gates, 16)
    lowest = floor_module.gates_to_circuit_data(gates, 16)
    assert floor_module.num_gates(lowest) == len(native.gates)
    assert ct.count_parameters_cpp(native) == py.count_parameters(plain) == \
        floor_module.count_parameters(lowest)
    assert ct.count_gate_cpp(native, "RY") == py.count_gate(plain, "RY") == \
        floor_module.count_gate(lowest, "RY")
    tensor = torch.zeros(1, BATCH * 3)
    native.bind_parameters_cpp_tensor(tensor)
    py.bind_tensor(plain, tensor)
    assert ct.infer_batch_size_cpp(native) == py.infer_batch_size(plain) == BATCH


CALLGRIND_CHILD = """
import sys
sys.path.insert(0, {bench!r})
import bench, circuitcore.types as ct
gates = bench.ansatz({n})
circuit = ct.gates_to_circuit_data(gates, 16)
floats = [0.5] * sum(1 for g in gates if g[4])
for _ in range({repeats}):
    {call}
"""

# Calls and how often each runs: the cheap ones often enough that the noise of the baseline
# (a few instructions per gate) does not swamp them.
# Each call with the function whose run is counted: pybind11's dispatcher, or the fast front
# that takes these arguments before it (object_layer/fast_calls.h).
PYBIND11_CALL = "pybind11::cpp_function::dispatcher*"
FAST_FRONT = "circuitcore::FastFront<*>::call*"
CALLGRIND_CALLS = {
    "gates_to_circuit_data": ("ct.gates_to_circuit_data(gates, 16)", 20, PYBIND11_CALL),
    "bind floats": ("circuit.bind_parameters_cpp(floats)", 100, FAST_FRONT),
    "count_parameters_cpp": ("ct.count_parameters_cpp(circuit)", 100, FAST_FRONT),
    "count_gate_cpp": ("ct.count_gate_cpp(circuit, 'RY')", 100, FAST_FRONT),
}


def callgrind_total(n, repeats, call, counted):
    code = CALLGRIND_CHILD.format(bench=os.path.dirname(os.path.abspath(__file__)), n=n,
                                  repeats=repeats, call=call)
    # Only what runs inside the module's calls is counted: start-up and imports vary from run
    # to run by far more than the calls cost.
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                             "--collect-atstart=no", f"--toggle-collect={counted}",
                             sys.executable, "-c", code], capture_output=True, text=True)
    match = re.search(r"Collected : (\d+)", result.stderr)
    if result.returncode != 0 or match is None:
        return None
    return int(match.group(1))


def callgrind_instructions_per_gate(n=20000):
    """Instructions per gate of one call from Python (argument conversion included), counted
    by callgrind: a run with repeated calls less a run without, so that building the inputs
    cancels out."""
    if shutil.which("valgrind") is None:
        return None
    baselines = {}
    counts = {}
    for label, (call, repeats, counted) in CALLGRIND_CALLS.items():
        if counted not in baselines:
            baselines[counted] = callgrind_total(n, 0, "pass", counted)
        total = callgrind_total(n, repeats, call, counted)
        if total is None or baselines[counted] is None:
            return None
        counts[label] = (total - baselines[counted]) / (repeats * n)
    return counts


def qasm2_circuits():
    """(label, Qiskit circuit): the bound efficient_su2(50, reps=700) ansatz transpiled to rx,
    ry, rz, cx, u3 and h (104,400 instructions), and a QFT of about 1e5."""
    import numpy
    from qiskit import transpile
    from qiskit.circuit.library import efficient_su2
    from qiskit.synthesis import synth_qft_full

    ansatz_circuit = efficient_su2(50, reps=700)
    values = numpy.random.default_rng(1).uniform(-numpy.pi, numpy.pi, ansatz_circuit.num_parameters)
    ansatz_circuit = transpile(ansatz_circuit.assign_parameters(values),
                               basis_gates=["rx", "ry", "rz", "cx", "u3", "h"], optimization_level=0)
    return [("efficient_su2(50, reps=700)", ansatz_circuit), ("qft(447)", synth_qft_full(447))]


def qasm2_section(repeats=5):
    """circuitcore.qasm2 against Qiskit's qasm2 and against gates_to_circuit_data, in one
    process, each pair alternated."""
    try:
        import qiskit.qasm2
    except ImportError:
        print("\nqasm2: skipped, qiskit is not installed (the `agreement` dependency group)")
        return
    import circuitcore.qasm2 as qasm2

    print(f"\nqasm2 ({repeats} runs each, alternated; median ns per instruction)")
    print(f"  {'circuit':<28}{'operation':<10}{'circuitcore':>12}{'compared':>12}{'ratio':>9}"
          "  compared with")
    for label, circuit in qasm2_circuits():
        text = qiskit.qasm2.dumps(circuit)
        ours = qasm2.loads(text)
        tuples = circuitcore.to_gate_tuples(ours)
        n = len(ours.gates)
        pairs = [
            # Qiskit reads the qelib1.inc its writer assumes (cp, swap, ...) with these.
            ("loads", lambda: qasm2.loads(text), "qiskit.qasm2.loads",
             lambda: qiskit.qasm2.loads(
                 text, custom_instructions=qiskit.qasm2.LEGACY_CUSTOM_INSTRUCTIONS)),
            ("loads", lambda: qasm2.loads(text), "gates_to_circuit_data",
             lambda: ct.gates_to_circuit_data(tuples, ours.num_qubits)),
            ("dumps", lambda: qasm2.dumps(ours), "qiskit.qasm2.dumps",
             lambda: qiskit.qasm2.dumps(circuit)),
        ]
        print(f"  {label} : {n:,} instructions, {len(text):,} bytes")
        for name, operation, other_name, other in pairs:
            mine_ns, theirs_ns = alternated_ns(operation, other, repeats, n)
            print(f"  {'':<28}{name:<10}{mine_ns:>12.1f}{theirs_ns:>12.1f}"
                  f"{theirs_ns / mine_ns:>8.1f}x  {other_name}")


PLAN_SETS = 16


def su2_ansatz(num_params, num_qubits=50):
    """An efficient_su2-style ansatz of `num_params` rotations: layers of RY then RZ on every
    qubit and a CX chain between them; each rotation named by vector element, θ[i] in gate
    order, as Qiskit's efficient_su2 names its parameters."""
    gates = []
    while sum(g[4] for g in gates) < num_params:
        if gates:
            gates.extend(("CX", [q + 1], [q], None, False) for q in range(num_qubits - 1))
        for kind in ("RY", "RZ"):
            gates.extend((kind, [q], [], [0.0], True) for q in range(num_qubits))
    circuit = ct.gates_to_circuit_data(gates, num_qubits)
    for i, gate in enumerate(g for g in circuit.gates if g.rotation):
        gate.param.name = f"θ[{i}]"
    return circuit


def plan_section(sizes, repeats=15):
    """circuitcore.parameter_plan and its binds on the ansatz, against Qiskit's
    assign_parameters on efficient_su2 with as many parameters, in one process."""
    import numpy

    try:
        from qiskit.circuit.library import efficient_su2
    except ImportError:
        efficient_su2 = None
    print(f"\nparameter plans: efficient_su2-style ansatz, 50 qubits, names θ[i]; median ns "
          f"per parameter (per value written for {PLAN_SETS} sets; per rotation gate for "
          "making the plan)")
    print(f"  {'parameters':>10}  {'operation':<34}{'circuitcore':>12}{'compared':>12}{'ratio':>9}"
          "  compared with")
    per_parameter = {}
    for n in sizes:
        circuit = su2_ansatz(n)
        plan = circuitcore.parameter_plan(circuit)
        names = plan.names
        generator = numpy.random.default_rng(3)
        by_name = dict(zip(names, generator.uniform(-3, 3, n).tolist()))
        in_order = list(by_name.values())
        table = generator.uniform(-3, 3, (PLAN_SETS, n))
        tensor = torch.from_numpy(table)
        single = torch.from_numpy(table[:1].copy()).float()
        rows = [("parameter_plan(circuit)", lambda: circuitcore.parameter_plan(circuit), n,
                 None, None),
                ("plan.bind(dict)", lambda: plan.bind(circuit, by_name), n, None, None),
                ("plan.bind(list)", lambda: plan.bind(circuit, in_order), n, None, None),
                (f"plan.bind(({PLAN_SETS}, P) float64 array)", lambda: plan.bind(circuit, table),
                 n * PLAN_SETS, None, None),
                (f"plan.bind(({PLAN_SETS}, P) float64 tensor)",
                 lambda: plan.bind(circuit, tensor), n * PLAN_SETS, None, None),
                ("plan.bind((1, P) float32 tensor)", lambda: plan.bind(circuit, single), n, None,
                 None)]
        if efficient_su2 is not None:
            import qiskit
            reference = efficient_su2(50, reps=n // 100 - 1)
            parameters = list(reference.parameters)
            qiskit_dict = dict(zip(parameters, by_name.values()))
            qiskit_array = list(by_name.values())
            version = f"qiskit {qiskit.__version__}"
            rows[1] = rows[1][:3] + (f"assign_parameters(dict), {version}",
                                     lambda: reference.assign_parameters(qiskit_dict,
                                                                         flat_input=True))
            rows[2] = rows[2][:3] + (f"assign_parameters(list), {version}",
                                     lambda: reference.assign_parameters(qiskit_array))
        for label, operation, count, other_label, other in rows:
            # Each side warm, one after the other: alternated, Qiskit's calls would evict the
            # plan and the circuit from the caches before each of ours.
            ours = median_seconds(operation, repeats) / count * 1e9
            if other is None:
                print(f"  {n:>10,}  {label:<34}{ours:>12.2f}")
            else:
                theirs = median_seconds(other, max(3, repeats // 3)) / count * 1e9
                print(f"  {n:>10,}  {label:<34}{ours:>12.2f}{theirs:>12.1f}"
                      f"{theirs / ours:>8.0f}x  {other_label}")
            per_parameter.setdefault(label, {})[n] = ours
    low, high = min(sizes), max(sizes)
    if low != high:
        print(f"  per parameter at {high:,} over {low:,}: " + ", ".join(
            f"{label} {costs[high] / costs[low]:.2f}x" for label, costs in per_parameter.items()))


def qasm3_section(repeats=5):
    """circuitcore.qasm3 against Qiskit's qasm3 on the efficient_su2 ansatz with its parameters
    free, as Qiskit's qasm3.dumps writes it: loads beside qiskit.qasm3.loads (on a smaller
    file: it takes some 2 ms per instruction) and loads_experimental, dumps beside
    qiskit.qasm3.dumps, each pair alternated."""
    try:
        import qiskit.qasm3
        from qiskit.circuit.library import efficient_su2
        from qiskit.exceptions import ExperimentalWarning
    except ImportError:
        print("\nqasm3: skipped, qiskit is not installed (the `agreement` dependency group)")
        return
    import circuitcore.qasm3 as qasm3

    warnings.simplefilter("ignore", ExperimentalWarning)  # loads_experimental's, at each call
    # 74,600 instructions and 50,100 inputs.
    circuit = efficient_su2(50, reps=500)
    text = qiskit.qasm3.dumps(circuit)
    ours = qasm3.loads(text)
    n = len(ours.gates)
    small = efficient_su2(10, reps=20)
    small_text = qiskit.qasm3.dumps(small)
    small_n = len(qasm3.loads(small_text).gates)
    print(f"\nqasm3 ({repeats} runs each, alternated; median ns per instruction)")
    print(f"  {'circuit':<28}{'operation':<10}{'circuitcore':>12}{'compared':>12}{'ratio':>9}"
          "  compared with")
    print(f"  efficient_su2(50, reps=500) : {n:,} instructions, {circuit.num_parameters:,} "
          f"inputs, {len(text):,} bytes")
    rows = [("loads", lambda: qasm3.loads(text), n, "qiskit.qasm3.loads_experimental",
             lambda: qiskit.qasm3.loads_experimental(text), repeats),
            ("dumps", lambda: qasm3.dumps(ours), n, "qiskit.qasm3.dumps",
             lambda: qiskit.qasm3.dumps(circuit), repeats)]
    for name, operation, count, other_name, other, runs in rows:
        try:
            other()
        except Exception as error:  # noqa: BLE001 - the reference's own refusal, reported
            mine_ns = median_seconds(operation, runs) / count * 1e9
            print(f"  {'':<28}{name:<10}{mine_ns:>12.1f}{'-':>12}{'-':>9}  {other_name}: "
                  f"cannot read it ({type(error).__name__}: {str(error)[:60]})")
            continue
        mine_ns, theirs_ns = alternated_ns(operation, other, runs, count)
        print(f"  {'':<28}{name:<10}{mine_ns:>12.1f}{theirs_ns:>12.1f}"
              f"{theirs_ns / mine_ns:>8.1f}x  {other_name}")
    print(f"  efficient_su2(10, reps=20) : {small_n:,} instructions, "
          f"{small.num_parameters:,} inputs, {len(small_text):,} bytes")
    mine_ns, theirs_ns = alternated_ns(lambda: qasm3.loads(small_text),
                                       lambda: qiskit.qasm3.loads(small_text), 3, small_n)
    print(f"  {'':<28}{'loads':<10}{mine_ns:>12.1f}{theirs_ns:>12.1f}"
          f"{theirs_ns / mine_ns:>8.0f}x  qiskit.qasm3.loads")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--sizes", default="1000,10000,100000,1000000")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--only-qasm2", action="store_true", help="just the qasm2 section")
    parser.add_argument("--only-plans", action="store_true", help="just the parameter plans")
    parser.add_argument("--plan-sizes", default="1000,10000,100000")
    parser.add_argument("--only-qasm3", action="store_true", help="just the qasm3 section")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    if args.only_qasm3:
        qasm3_section()
        return
    floor_module = None if args.only_qasm2 else floor.load()

    print(f"python {sys.version.split()[0]}, torch {torch.__version__}; "
          f"median ns per gate, plain Python / circuitcore = ratio")
    only = args.only_qasm2 or args.only_plans
    for n in [] if only else sizes:
        gates = ansatz(n)
        check_agreement(gates, floor_module)
        repeats = max(3, min(51, 2_000_000 // n))
        print(f"\n{n:>9,} gates ({repeats} runs each)")
        print(f"  {'operation':<24}{'circuitcore':>12}{'plain Python':>14}{'ratio':>9}")
        for name, native, plain in operations(gates):
            for cold in (False, True) if name in COLD else (False,):
                native_ns = median_seconds(native, repeats, cold) / n * 1e9
                plain_ns = median_seconds(plain, repeats, cold) / n * 1e9
                label = f"{name}, cold" if cold else name
                print(f"  {label:<24}{native_ns:>12.2f}{plain_ns:>14.2f}"
                      f"{plain_ns / native_ns:>8.1f}x")
        print(f"  {'floor':<24}{'circuitcore':>12}{'floor':>14}{'native / floor':>16}")
        for name, native, lowest in floor_operations(gates, floor_module):
            native_ns, floor_ns = alternated_ns(native, lowest, repeats, n)
            print(f"  {name:<24}{native_ns:>12.2f}{floor_ns:>14.2f}{native_ns / floor_ns:>15.2f}x")
        print(f"  {'snapshot':<24}{'circuitcore':>12}{'compared':>14}{'ratio':>9}  compared with")
        for name, operation, other_name, other in snapshot_operations(gates):
            ours_ns, theirs_ns = alternated_ns(operation, other, repeats, n)
            print(f"  {name:<24}{ours_ns:>12.2f}{theirs_ns:>14.2f}{theirs_ns / ours_ns:>8.1f}x"
                  f"  {other_name}")
        if n >= 100_000:
            # Fresh processes on a shared machine spread widely: at 1e5, 7 samples gave medians
            # from 0.9x to 1.15x on one build; 15 steady them.
            for ours, ours_s, theirs, theirs_s in cold_snapshot_rows(gates, 15 if n < 10**6 else 5):
                print(f"  {ours + ', cold':<24}{ours_s / n * 1e9:>12.2f}{theirs_s / n * 1e9:>14.2f}"
                      f"{theirs_s / ours_s:>8.1f}x  {theirs}, cold (fresh process)")
        native_bytes, python_bytes = memory_per_gate(n)
        print(f"  {'memory (bytes/gate)':<24}{native_bytes:>12.0f}{python_bytes:>14.0f}"
              f"{python_bytes / native_bytes:>8.1f}x")

    if not args.only_plans:
        rows, missing = one_gate_rows()
        print("\none gate, median µs per round trip")
        for label, seconds in rows:
            print(f"  {label:<44}{seconds * 1e6:>10.2f}")
        if missing:
            print(f"  {missing}")

    if not args.only_plans:
        qasm2_section()
        if not args.only_qasm2:
            qasm3_section()
    if not args.only_qasm2:
        plan_section([int(s) for s in args.plan_sizes.split(",")])

    if not args.no_callgrind and not only:
        counts = callgrind_instructions_per_gate()
        if counts is None:
            print("\ninstructions per gate: valgrind not available")
        else:
            print("\ninstructions per gate (callgrind, 20,000 gates, one call from Python)")
            for label, count in counts.items():
                print(f"  {label:<24}{count:>12.1f}")


if __name__ == "__main__":
    main()
