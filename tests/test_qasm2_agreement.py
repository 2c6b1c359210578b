"""circuitcore.qasm2 against Qiskit's reader and writer on every benchmark family that mqt-bench
generates, at small sizes, instruction by instruction. Needs the `agreement` dependency group
(qiskit and mqt-bench); skipped without it."""

import math

import pytest

# Reaches no tensor path: `make test-install` leaves it out (the marker says why).
pytestmark = pytest.mark.same_on_every_torch

qiskit_qasm2 = pytest.importorskip("qiskit.qasm2")
mqt_bench = pytest.importorskip("mqt.bench")
from mqt.bench.benchmarks import get_available_benchmark_names  # noqa: E402

import circuitcore  # noqa: E402
import circuitcore.qasm2 as qasm2  # noqa: E402

# Qiskit's name for each gate its qelib1.inc declares -> (this package's name, controls,
# dagger). Written out from Qiskit's gate classes, not from the reader's table.
QISKIT_GATES = {
    "u3": ("U3", 0, False), "u2": ("U2", 0, False), "u1": ("U1", 0, False),
    "cx": ("CX", 1, False), "id": ("ID", 0, False), "u": ("U", 0, False),
    "p": ("P", 0, False), "x": ("X", 0, False), "y": ("Y", 0, False), "z": ("Z", 0, False),
    "h": ("H", 0, False), "s": ("S", 0, False), "sdg": ("S", 0, True), "t": ("T", 0, False),
    "tdg": ("T", 0, True), "rx": ("RX", 0, False), "ry": ("RY", 0, False),
    "rz": ("RZ", 0, False), "sx": ("SX", 0, False), "sxdg": ("SX", 0, True),
    "cz": ("CZ", 1, False), "cy": ("CY", 1, False), "swap": ("SWAP", 0, False),
    "ch": ("CH", 1, False), "ccx": ("CCX", 2, False), "cswap": ("CSWAP", 1, False),
    "crx": ("CRX", 1, False), "cry": ("CRY", 1, False), "crz": ("CRZ", 1, False),
    "cu1": ("CU1", 1, False), "cp": ("CP", 1, False), "cu3": ("CU3", 1, False),
    "csx": ("CSX", 1, False), "cu": ("CU", 1, False), "rxx": ("RXX", 0, False),
    "rzz": ("RZZ", 0, False), "rccx": ("RCCX", 2, False), "rcccx": ("RC3X", 3, False),
    "c3sx": ("C3SQRTX", 3, False),
}
# Qiskit names c3x and c4x "mcx", as a program may name a gate of its own.
from qiskit.circuit.library import C3XGate, C4XGate  # noqa: E402

MCX = {C3XGate: ("C3X", 3, False), C4XGate: ("C4X", 4, False)}
# What skip_non_unitary drops, and delay, which only waits.
DROPPED = {"barrier", "measure", "reset", "if_else", "delay"}

# The smallest size each family has, where 4 is not one.
SIZES = {"half_adder": 5, "hrs_cumulative_multiplier": 5, "seven_qubit_steane_code": 13,
         "shors_nine_qubit_code": 17, "shor": 18}
LEVELS = [mqt_bench.BenchmarkLevel.ALG, mqt_bench.BenchmarkLevel.INDEP]


def qiskit_loads(text):
    """Qiskit's reader with its own qelib1.inc, the one its writer assumes."""
    return qiskit_qasm2.loads(text, custom_instructions=qiskit_qasm2.LEGACY_CUSTOM_INSTRUCTIONS)


def as_gates(circuit):
    """A Qiskit circuit as (name, ctrl, target, values, dagger) tuples through the mapping:
    definitions from the program expanded into their bodies, opaque gates kept by name."""
    gates = []
    # A stack of iterators, not recursion: definitions nest.
    stack = [(iter(circuit.data), [circuit.find_bit(q).index for q in circuit.qubits], circuit)]
    while stack:
        instructions, numbering, owner = stack[-1]
        instruction = next(instructions, None)
        if instruction is None:
            stack.pop()
            continue
        operation = instruction.operation
        qubits = [numbering[owner.find_bit(q).index] for q in instruction.qubits]
        if operation.name in DROPPED:
            continue
        row = MCX.get(type(operation).base_class) or QISKIT_GATES.get(operation.name)
        if row is not None or operation.definition is None:
            values = tuple(float(p) for p in operation.params)
        if row is not None:
            name, controls, dagger = row
            gates.append((name, tuple(qubits[:controls]), tuple(qubits[controls:]),
                          values or None, dagger))
        elif operation.definition is None:
            gates.append((operation.name, (), tuple(qubits), values or None, False))
        else:
            definition = operation.definition
            stack.append((iter(definition.data), qubits, definition))
    return gates


def ours(circuit):
    return [(name, ctrl, target, values, dagger)
            for name, target, ctrl, values, _, dagger, _ in circuitcore.to_gate_tuples(circuit)]


def same_floats(a, b):
    """Exact equality of gate lists, -0.0 told from 0.0 and NaN equal to itself."""
    def key(gates):
        return [(g[:3], g[4], None if g[3] is None else tuple(math.copysign(1, v) for v in g[3]),
                 None if g[3] is None else tuple(v if v == v else "nan" for v in g[3]))
                for g in gates]
    return key(a) == key(b)


def benchmark(name, level):
    try:
        return mqt_bench.get_benchmark(name, level, SIZES.get(name, 4))
    except Exception as error:  # noqa: BLE001 - mqt-bench's own failure, reported as a skip
        pytest.skip(f"mqt-bench does not generate {name} at this size: {error}")


@pytest.mark.parametrize("level", LEVELS, ids=lambda level: level.name.lower())
@pytest.mark.parametrize("family", get_available_benchmark_names())
def test_agrees_with_qiskit(family, level):
    circuit = benchmark(family, level)
    try:
        text = qiskit_qasm2.dumps(circuit)
    except Exception as error:  # noqa: BLE001
        pytest.skip(f"Qiskit cannot write {family} as OpenQASM 2: {type(error).__name__}: {error}")
    read = qasm2.loads(text, skip_non_unitary=True)
    theirs = qiskit_loads(text)
    assert read.num_qubits == theirs.num_qubits
    expected = as_gates(theirs)
    assert same_floats(ours(read), expected)
    # Qiskit reads what dumps writes back to the same circuit.
    written = qasm2.dumps(read)
    back = qiskit_loads(written)
    assert back.num_qubits == read.num_qubits
    assert same_floats(as_gates(back), expected)
    assert same_floats(ours(qasm2.loads(written)), expected)


# Where the two readers could part: each program is read to the same circuit, or refused by both.
EDGE_CASES = [
    "qreg a[2]; qreg empty[0]; qreg b[3]; barrier a, empty, b; barrier b[1], a; barrier a, a;",
    f"qreg q[1]; creg c[500]; if (c == {2**64}) x q[0]; if (c == {10**200}) x q[0]; h q[0];",
    "qreg q[1]; rz(ln(0)) q[0];",
    "qreg q[1]; rz(ln(-0.0)) q[0];",
    "qreg q[1]; rz(ln(-1)) q[0];",
    "qreg q[1]; rz(sqrt(-1)) q[0];",
    "qreg q[1]; rz(sqrt((-8)^(1/3))) q[0];",
    "qreg q[1]; rz(sqrt(-0.0)) q[0]; rz(ln(1)) q[0]; rz(sqrt(2)) q[0];",
    "qreg q[012];",
    "qreg q[2]; x q[01];",
    "qreg q[1]; rz(00) q[0];",
    "qreg q[1]; rz(pi*02) q[0];",
    "qreg q[1]; rz(0) q[0]; rz(01.5) q[0]; rz(00.5) q[0]; rz(012.) q[0]; rz(01e3) q[0];",
    "qreg q[1]; rz(+1.5) q[0]; rz(-+1.5) q[0]; rz(2^+1) q[0]; rz(+pi) q[0]; rz(+2^2) q[0];",
]


@pytest.mark.parametrize("body", EDGE_CASES)
def test_reads_edge_cases_as_qiskit_does(body):
    text = 'OPENQASM 2.0;\ninclude "qelib1.inc";\n' + body
    try:
        theirs = qiskit_loads(text)
    except qiskit_qasm2.QASM2ParseError:
        with pytest.raises(qasm2.QASM2ParseError):
            qasm2.loads(text, skip_non_unitary=True)
        return
    read = qasm2.loads(text, skip_non_unitary=True)
    assert read.num_qubits == theirs.num_qubits
    assert same_floats(ours(read), as_gates(theirs))


def test_qiskit_reads_a_bound_list_of_one_set_as_one_value():
    circuit = qasm2.loads('include "qelib1.inc";\nqreg q[2];\nrx(0.5) q[0];\nu3(1, 2, 3) q[1];')
    circuit.bind_parameters_cpp([[0.7], [0.1, 0.2, 0.3]])
    assert same_floats(as_gates(qiskit_loads(qasm2.dumps(circuit))), [
        ("RX", (), (0,), (0.7,), False), ("U3", (), (1,), (0.1, 0.2, 0.3), False)])
