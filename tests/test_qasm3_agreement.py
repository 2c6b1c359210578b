"""circuitcore.qasm3 against Qiskit's OpenQASM 3 reader on every benchmark family that mqt-bench
generates, at small sizes, with their parameters free: instruction by instruction, after the
same random values are bound by name on both sides. Needs the `agreement` dependency group
(qiskit, qiskit-qasm3-import and mqt-bench); skipped without it."""

import math
import random

import pytest

# Reaches no tensor path: `make test-install` leaves it out (the marker says why).
pytestmark = pytest.mark.same_on_every_torch

qiskit_qasm3 = pytest.importorskip("qiskit.qasm3")
pytest.importorskip("qiskit_qasm3_import")
mqt_bench = pytest.importorskip("mqt.bench")
from mqt.bench.benchmarks import get_available_benchmark_names  # noqa: E402
from qiskit.circuit import ParameterExpression  # noqa: E402

import circuitcore  # noqa: E402
import circuitcore.types as ct  # noqa: E402
from circuitcore import qasm3  # noqa: E402

# Qiskit's name for each gate stdgates.inc declares, and U -> (this package's name, controls,
# dagger). Written out from Qiskit's gate classes, not from the writer's table; Qiskit reads
# `inv @ sx` as its sxdg.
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
    "cp": ("CP", 1, False), "cu": ("CU", 1, False),
}
# What skip_non_unitary drops.
DROPPED = {"barrier", "measure", "reset", "if_else", "delay"}

# The smallest size each family has, where 4 is not one.
SIZES = {"half_adder": 5, "hrs_cumulative_multiplier": 5, "seven_qubit_steane_code": 13,
         "shors_nine_qubit_code": 17, "shor": 18, "teleportation": 3, "quantum_metropolis": 5}
LEVELS = [mqt_bench.BenchmarkLevel.ALG, mqt_bench.BenchmarkLevel.INDEP]
# Qiskit reads some 2 ms per instruction: a program of more would take it over 10 s.
MOST_INSTRUCTIONS = 5000


def exported(family, level):
    """mqt-bench's circuit with its parameters free, as Qiskit writes it in OpenQASM 3."""
    try:
        circuit = mqt_bench.get_benchmark(family, level, SIZES.get(family, 4),
                                          random_parameters=False)
    except Exception as error:  # noqa: BLE001 - mqt-bench's own failure, reported as a skip
        pytest.skip(f"mqt-bench does not generate {family} at this size: {error}")
    if circuit.size() > MOST_INSTRUCTIONS:
        pytest.skip(f"{family} has {circuit.size()} instructions, too many for Qiskit's reader "
                    f"in a test (some 2 ms each)")
    try:
        return qiskit_qasm3.dumps(circuit)
    except Exception as error:  # noqa: BLE001
        pytest.skip(f"Qiskit cannot write {family} as OpenQASM 3: {type(error).__name__}: {error}")


def walk(circuit):
    """(operation, qubits) of a Qiskit circuit with the program's definitions expanded into
    their bodies, down to the gates of QISKIT_GATES."""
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
        if operation.name in QISKIT_GATES:
            yield operation, qubits
        else:
            assert operation.definition is not None, operation.name
            stack.append((iter(operation.definition.data), qubits, operation.definition))


def as_gates(circuit):
    """A bound Qiskit circuit as (name, ctrl, target, values, dagger) tuples."""
    gates = []
    for operation, qubits in walk(circuit):
        name, controls, dagger = QISKIT_GATES[operation.name]
        values = tuple(float(p) for p in operation.params) or None
        gates.append((name, tuple(qubits[:controls]), tuple(qubits[controls:]), values, dagger))
    return gates


def ours(circuit):
    return [(name, tuple(ctrl), tuple(target), values, dagger)
            for name, target, ctrl, values, _, dagger, _ in circuitcore.to_gate_tuples(circuit)]


def from_qiskit(circuit):
    """A circuit of this package made from Qiskit's reading, each parameter expression as the
    parameter name it prints as."""
    tuples, names = [], []
    for operation, qubits in walk(circuit):
        name, controls, dagger = QISKIT_GATES[operation.name]
        params = operation.params
        free = [p for p in params if isinstance(p, ParameterExpression) and p.parameters]
        values = [0.0 if p in free else float(p) for p in params]
        tuples.append((name, qubits[controls:], qubits[:controls], values or None, bool(params),
                       dagger))
        names.append(", ".join(str(p) for p in params) if free else "")
    made = ct.gates_to_circuit_data(tuples, circuit.num_qubits)
    for gate, name in zip(made.gates, names):
        gate.param.name = name
    return made


def bound(circuit, values):
    return circuit.assign_parameters({p: values[p.name] for p in circuit.parameters})


def written_name(name):
    """The name of an input as dumps writes it: the element v[3] of a vector as _v_3_."""
    if name.endswith("]"):
        base, index = name[:-1].split("[")
        return f"_{base}_{index}_"
    return name


def random_values(circuit, seed):
    generator = random.Random(seed)
    return {p.name: generator.uniform(-math.pi, math.pi) for p in circuit.parameters}


def agree(a, b):
    """Gate lists equal, values to within rounding: an expression may be evaluated in another
    order on each side."""
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if x[:3] != y[:3] or x[4] != y[4] or (x[3] is None) != (y[3] is None):
            return False
        if x[3] is not None and not all(
                len(x[3]) == len(y[3]) and math.isclose(u, v, rel_tol=1e-12, abs_tol=1e-12)
                for u, v in zip(x[3], y[3])):
            return False
    return True


@pytest.mark.parametrize("level", LEVELS, ids=lambda level: level.name.lower())
@pytest.mark.parametrize("family", get_available_benchmark_names())
def test_agrees_with_qiskit(family, level):
    text = exported(family, level)
    read = qasm3.loads(text, skip_non_unitary=True)
    theirs = qiskit_qasm3.loads(text)
    assert read.num_qubits == theirs.num_qubits
    names = [para.name for para in read.parameters.paras]
    # Qiskit keeps only the inputs a gate uses; every one of them is declared.
    assert {p.name for p in theirs.parameters} <= set(names)
    generator = random.Random(family)
    values = {name: generator.uniform(-math.pi, math.pi) for name in names}
    expected = as_gates(bound(theirs, values))
    if values:
        circuitcore.bind(read, values)
    assert agree(ours(read), expected)
    # dumps -> Qiskit: the same circuit, its inputs bound by the same names; so too for a
    # circuit made here from Qiskit's reading, which tries the writer apart from the reader.
    written = qasm3.dumps(read)
    made = from_qiskit(theirs)
    for program in dict.fromkeys([written, qasm3.dumps(made)]):
        back = qiskit_qasm3.loads(program)
        assert back.num_qubits == read.num_qubits
        assert agree(as_gates(bound(back, values)), expected)
    if values:
        circuitcore.bind(made, {p.name: values[p.name] for p in theirs.parameters})
    assert agree(ours(made), expected)
    # And read back here, bound again, the same.
    again = qasm3.loads(written)
    if values:
        circuitcore.bind(again, values)
    assert agree(ours(again), expected)


@pytest.mark.parametrize("text", [
    "a", "-a", "2*a - b/3", "a - (b - a)", "(a - b) - a", "-(a + 1.5)*b", "a/(b - 0.5)",
    "pi/2 - a", "a*2^3 - sqrt(2)/b", "-a*-b", "a + -1.5", "θ[0] - 2*θ[1]", "u - 1e-300",
])
def test_qiskit_reads_each_expression_as_the_plan_binds_it(text):
    circuit = ct.gates_to_circuit_data([("RZ", [0], [], [0.0], True),
                                        ("U", [0], [], [0.0] * 3, True)], 1)
    circuit.gates[0].param.name = text
    circuit.gates[1].param.name = f"a, {text}, 1"
    written = qasm3.dumps(circuit)
    names = list(circuitcore.parameter_plan(circuit).names)
    values = {name: 0.25 + i for i, name in enumerate(names)}
    # Qiskit's names are the ones written: a vector element θ[0] is _θ_0_.
    theirs = bound(qiskit_qasm3.loads(written),
                   {written_name(name): value for name, value in values.items()})
    circuitcore.bind(circuit, values)
    assert agree(ours(circuit), as_gates(theirs))
