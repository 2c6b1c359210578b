"""Where the time goes, per gate, for circuitcore and the floor (bench/floor) on the same calls:
cache misses and branch mispredictions counted by callgrind's simulation (the cache sizes are
this machine's), and page faults by getrusage in a run without valgrind. One process per side:
callgrind writes its counts out at a marker call before and after each operation's calls, so
that each operation's share stands alone, without the inputs' building."""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = """
import random, resource, sys
sys.path.insert(0, {here!r})
import bench, floor, circuitcore.types as ct
side, n, repeats = {side!r}, {n}, {repeats}
lowest = floor.load()
marker = lowest.gates_to_circuit_data([], 0)  # its num_gates is where callgrind writes out
gates = bench.ansatz(n)
draw = random.Random(1).random  # as the bench's floor rows: a float object per value
floats = [draw() for g in gates if g[4]]
if side == "native":
    circuit = ct.gates_to_circuit_data(gates, 16)
    calls = [lambda: ct.gates_to_circuit_data(gates, 16),
             lambda: circuit.bind_parameters_cpp(floats),
             lambda: ct.count_parameters_cpp(circuit),
             lambda: ct.count_gate_cpp(circuit, "RY")]
else:
    circuit = lowest.gates_to_circuit_data(gates, 16)
    calls = [lambda: lowest.gates_to_circuit_data(gates, 16),
             lambda: lowest.bind_floats(circuit, floats),
             lambda: lowest.count_parameters(circuit),
             lambda: lowest.count_gate(circuit, "RY")]
for call in calls:
    call()  # as in the bench's rounds: the spare block taken, the caches filled
    lowest.num_gates(marker)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    for _ in range(repeats):
        call()
    print(resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before)
    lowest.num_gates(marker)
"""

OPERATIONS = ["gates_to_circuit_data", "bind floats", "count_parameters_cpp", "count_gate_cpp"]
# Where collection starts: the call from Python in, argument conversion included.
TOGGLES = {"native": "pybind11::cpp_function::dispatcher*",
           "floor": "*floor_*"}


def child(side, n, repeats):
    return CHILD.format(here=HERE, side=side, n=n, repeats=repeats)


def simulated(side, n, repeats):
    """Callgrind's event totals of each operation's repeated calls, in OPERATIONS' order."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "counts")
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--cache-sim=yes", "--branch-sim=yes",
             f"--callgrind-out-file={out}", "--collect-atstart=no",
             f"--toggle-collect={TOGGLES[side]}", "--dump-before=*floor_num_gates*",
             sys.executable, "-c", child(side, n, repeats)],
            capture_output=True, text=True, check=True)
        parts = []
        for path in sorted(glob.glob(out + ".*"), key=lambda p: int(p.rsplit(".", 1)[1])):
            with open(path) as f:
                text = f.read()
            names = re.search(r"^events:\s*(.+)$", text, re.M).group(1).split()
            found = re.search(r"^(?:summary|totals):\s*(.+)$", text, re.M)
            values = found.group(1).split() if found else [0] * len(names)
            parts.append(dict(zip(names, (int(v) for v in values))))
    # Dumped before each marker: setup and warm call, then an operation's calls, and so on.
    return parts[1::2]


def faults(side, n, repeats):
    """Minor page faults over each operation's repeated calls, without valgrind."""
    out = subprocess.run([sys.executable, "-c", child(side, n, repeats)],
                         capture_output=True, text=True, check=True).stdout
    return [int(line) for line in out.split()]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--sizes", default="100000")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is not installed")
    print("per gate: instructions, L1 and last-level misses (reads + writes, simulated),"
          " mispredicted branches, minor page faults")
    for n in (int(s) for s in args.sizes.split(",")):
        print(f"{n:,} gates, {args.repeats} calls each")
        print(f"  {'operation':<24}{'side':<8}{'Ir':>8}{'L1 miss':>9}{'LL miss':>9}"
              f"{'mispred':>9}{'faults':>9}")
        counted = {side: simulated(side, n, args.repeats) for side in TOGGLES}
        faulted = {side: faults(side, n, args.repeats) for side in TOGGLES}
        calls = args.repeats * n
        for i, operation in enumerate(OPERATIONS):
            for side in TOGGLES:
                c = counted[side][i]
                print(f"  {operation:<24}{side:<8}{c.get('Ir', 0) / calls:>8.1f}"
                      f"{(c.get('D1mr', 0) + c.get('D1mw', 0)) / calls:>9.2f}"
                      f"{(c.get('DLmr', 0) + c.get('DLmw', 0)) / calls:>9.3f}"
                      f"{(c.get('Bcm', 0) + c.get('Bim', 0)) / calls:>9.2f}"
                      f"{faulted[side][i] / calls:>9.4f}")


if __name__ == "__main__":
    main()
