"""circuitcore.qasm3's writer: the program's form, the parameters' names and expressions, what
reads back through loads, and what it refuses. Qiskit's reading of what it writes is in
test_qasm3_agreement.py."""

import math
import struct

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import circuitcore
import circuitcore.types as ct
from circuitcore import qasm3
from circuitcore.qasm2 import QASMError
from circuitcore.qasm3 import QASM3ExportError

from helpers import CHILDREN, run_python

pytestmark = pytest.mark.same_on_every_torch

HEADER = 'OPENQASM 3.0;\ninclude "stdgates.inc";\n'


def circuit_of(gate_tuples, num_qubits=3, names=(), paras=()):
    """A circuit of `gate_tuples`, the gates' parameter names `names` in order, and a
    `parameters` group of `paras` when given."""
    circuit = ct.gates_to_circuit_data(gate_tuples, num_qubits)
    for gate, name in zip(circuit.gates, names):
        gate.param.name = name
    if paras:
        holders = ct.gates_to_circuit_data([("RZ", [0], [], [0.0], True)] * len(paras), 1)
        for gate, name in zip(holders.gates, paras):
            gate.param.name = name
        circuit.parameters.paras = [g.param for g in holders.gates]
    return circuit


def rz(name, qubit=0):
    return ("RZ", [qubit], [], [0.0], True), name


def body(circuit):
    """The lines after the header and the declarations."""
    return [line for line in qasm3.dumps(circuit).splitlines()[2:]
            if not line.startswith(("input ", "qubit"))]


def export_error(circuit):
    with pytest.raises(QASM3ExportError) as raised:
        qasm3.dumps(circuit)
    assert (raised.value.line, raised.value.column) == (None, None)
    return str(raised.value)


# ---- The program's form -----------------------------------------------------------------------

def test_dumps_form():
    circuit = circuit_of([
        ("H", [0], [], None, False), ("CX", [2], [0], None, False),
        ("RZ", [1], [], [0.1], True), ("U3", [0], [], [1.0, -0.0, 1e-300], True),
        ("S", [1], [], None, False, True), ("SX", [2], [], None, False, True),
        ("RY", [0], [], [0.0], True), ("CU", [1], [2], [0.0] * 4, True),
        ("U", [2], [], [0.5, 0.25, 0.125], True), ("P", [0], [], [2.0], True),
    ], names=["", "", "", "", "", "", "θ[3]", "θ[3], 2*φ - 1, -θ[3]/4, pi/2"])
    assert qasm3.dumps(circuit) == (
        HEADER + "input float[64] _θ_3_;\ninput float[64] φ;\nqubit[3] q;\n"
        "h q[0];\ncx q[0],q[2];\nrz(0.1) q[1];\nu3(1.0, -0.0, 1.0e-300) q[0];\nsdg q[1];\n"
        "inv @ sx q[2];\nry(_θ_3_) q[0];\n"
        "cu(_θ_3_, ((2.0*φ) - 1.0), (-(_θ_3_)/4.0), 1.5707963267948966) q[2],q[1];\n"
        "U(0.5, 0.25, 0.125) q[2];\np(2.0) q[0];\n")


def test_empty_circuit():
    assert qasm3.dumps(ct.gates_to_circuit_data([], 0)) == HEADER


# Every gate stdgates.inc names, by the name it is written as.
STDGATES = [
    (("ID", [0], [], None, False), "id q[0];"),
    (("X", [0], [], None, False), "x q[0];"),
    (("Y", [0], [], None, False), "y q[0];"),
    (("Z", [0], [], None, False), "z q[0];"),
    (("H", [0], [], None, False), "h q[0];"),
    (("S", [0], [], None, False), "s q[0];"),
    (("S", [0], [], None, False, True), "sdg q[0];"),
    (("T", [0], [], None, False), "t q[0];"),
    (("T", [0], [], None, False, True), "tdg q[0];"),
    (("SX", [0], [], None, False), "sx q[0];"),
    (("SX", [0], [], None, False, True), "inv @ sx q[0];"),
    (("RX", [0], [], [0.5], True), "rx(0.5) q[0];"),
    (("RY", [0], [], [0.5], True), "ry(0.5) q[0];"),
    (("RZ", [0], [], [0.5], True), "rz(0.5) q[0];"),
    (("P", [0], [], [0.5], True), "p(0.5) q[0];"),
    (("U1", [0], [], [0.5], True), "u1(0.5) q[0];"),
    (("U2", [0], [], [0.5, 1.5], True), "u2(0.5, 1.5) q[0];"),
    (("U3", [0], [], [0.5, 1.5, 2.5], True), "u3(0.5, 1.5, 2.5) q[0];"),
    (("U", [0], [], [0.5, 1.5, 2.5], True), "U(0.5, 1.5, 2.5) q[0];"),
    (("CX", [1], [0], None, False), "cx q[0],q[1];"),
    (("CY", [1], [0], None, False), "cy q[0],q[1];"),
    (("CZ", [1], [0], None, False), "cz q[0],q[1];"),
    (("CH", [1], [0], None, False), "ch q[0],q[1];"),
    (("CP", [1], [0], [0.5], True), "cp(0.5) q[0],q[1];"),
    (("CRX", [1], [0], [0.5], True), "crx(0.5) q[0],q[1];"),
    (("CRY", [1], [0], [0.5], True), "cry(0.5) q[0],q[1];"),
    (("CRZ", [1], [0], [0.5], True), "crz(0.5) q[0],q[1];"),
    (("CU", [1], [0], [0.5, 1.5, 2.5, 3.5], True), "cu(0.5, 1.5, 2.5, 3.5) q[0],q[1];"),
    (("SWAP", [0, 1], [], None, False), "swap q[0],q[1];"),
    (("CCX", [2], [0, 1], None, False), "ccx q[0],q[1],q[2];"),
    (("CSWAP", [1, 2], [0], None, False), "cswap q[0],q[1],q[2];"),
]


@pytest.mark.parametrize("gate, line", STDGATES, ids=[line.split()[-2] if line.startswith("inv")
                                                      else line.split("(")[0].split()[0]
                                                      for _, line in STDGATES])
def test_each_stdgates_gate(gate, line):
    assert body(circuit_of([gate])) == [line]


@given(st.floats(allow_nan=False, allow_infinity=False))
def test_floats_are_written_in_the_shortest_form_that_reads_back(value):
    (line,) = body(circuit_of([("RZ", [0], [], [value], True)], 1))
    written = line[len("rz("):-len(") q[0];")]
    assert struct.pack("<d", float(written)) == struct.pack("<d", value)
    shortest = repr(value) if "." in repr(value) else repr(value).replace("e", ".0e")
    assert "." in written and len(written) <= len(shortest)


def test_a_bound_list_of_one_set_of_values_is_written():
    circuit = circuit_of([("RX", [0], [], [0.5], True), ("U3", [1], [], [1.0, 2.0, 3.0], True)])
    circuit.bind_parameters_cpp([[0.7], [0.1, 0.2, 0.3]])
    assert body(circuit) == ["rx(0.7) q[0];", "u3(0.1, 0.2, 0.3) q[1];"]


# ---- Parameters: their declarations, names and expressions ------------------------------------

def declarations(circuit):
    return [line for line in qasm3.dumps(circuit).splitlines() if line.startswith("input ")]


@pytest.mark.parametrize("names, paras, declared", [
    # In order of first use, never sorted.
    (["b", "a + c", "b"], (), ["b", "a", "c"]),
    (["θ[10]", "θ[2]", ""], (), ["_θ_10_", "_θ_2_"]),
    # The paras' order, with those no gate uses declared too.
    (["b", "a", ""], ("a", "m", "b"), ["a", "m", "b"]),
    (["", "", ""], ("w[0]", "w[1]"), ["_w_0_", "_w_1_"]),
    (["", "", ""], (), []),
], ids=["first-use", "vector", "paras", "unused-paras", "none"])
def test_inputs_are_declared_in_the_plan_order(names, paras, declared):
    gates = [rz(None)[0]] * 3
    circuit = circuit_of(gates, names=names, paras=paras)
    assert declarations(circuit) == [f"input float[64] {name};" for name in declared]


@pytest.mark.parametrize("name, written", [
    ("theta", "theta"),
    ("_x1", "_x1"),
    ("θ", "θ"),
    ("ψ[0]", "_ψ_0_"),
    ("θ[12345]", "_θ_12345_"),
    ("_v[1]", "__v_1_"),
    ("Ωé", "Ωé"),
    ("жук", "жук"),
    ("xx", "xx"),
    ("pi2", "pi2"),
])
def test_parameter_names(name, written):
    circuit = circuit_of([rz(None)[0]], 1, names=[name])
    assert declarations(circuit) == [f"input float[64] {written};"]
    assert body(circuit) == [f"rz({written}) q[0];"]


@pytest.mark.parametrize("name, message", [
    # Words of the language, stdgates.inc's gates, constants, functions, the register.
    ("input", "the parameter 'input' is written 'input', which means something else in "
              "OpenQASM 3"),
    ("x", "'x' is written 'x', which means something else"),
    ("cphase", "which means something else"),
    ("U", "which means something else"),
    ("gphase", "which means something else"),
    ("q", "which means something else"),
    ("tau", "which means something else"),
    ("euler", "which means something else"),
    ("sizeof", "which means something else"),
    ("im", "which means something else"),
    ("ctrl", "which means something else"),
    ("qubit", "which means something else"),
    ("angle", "which means something else"),
    # Letters that not every reader takes.
    ("名", "the parameter '名' has no OpenQASM 3 name: a name is letters (Latin, Greek, "
           "Cyrillic), digits and '_', not starting with a digit"),
    ("aʰ", "has no OpenQASM 3 name"),
    ("名[2]", "the parameter '名[2]' has no OpenQASM 3 name"),
])
def test_parameter_names_refused(name, message):
    assert message in export_error(circuit_of([rz(None)[0]], 1, names=[name]))


@pytest.mark.parametrize("names, first, second, written", [
    (["θ[3]", "_θ_3_"], "θ[3]", "_θ_3_", "_θ_3_"),
    (["_θ_3_", "θ[3]"], "_θ_3_", "θ[3]", "_θ_3_"),
    (["b", "a_1[2]", "_a_1_2_"], "a_1[2]", "_a_1_2_", "_a_1_2_"),
])
def test_names_written_alike_are_refused(names, first, second, written):
    circuit = circuit_of([rz(None)[0]] * len(names), 1, names=names)
    assert export_error(circuit) == (
        f"the parameters '{first}' and '{second}' are both written '{written}'")


@pytest.mark.parametrize("names", [["_a_12_", "a[1]"], ["_a_1_", "a[12]"], ["_a_", "a[0]"],
                                   ["a_1[2]", "a[12]", "a1[2]"]])
def test_names_written_apart_are_written(names):
    circuit = circuit_of([rz(None)[0]] * len(names), 1, names=names)
    assert len(set(declarations(circuit))) == len(names)


def test_a_name_text_with_no_plan_is_refused_with_the_plans_message():
    circuit = circuit_of([rz(None)[0]] * 2, 1, names=["a", "a +"])
    with pytest.raises(ValueError) as plan_error:
        circuitcore.parameter_plan(circuit)
    assert export_error(circuit) == str(plan_error.value)


@pytest.mark.parametrize("text, written", [
    ("a", "a"),
    ("-a", "-(a)"),
    ("+a", "a"),
    ("2*a - b/3", "((2.0*a) - (b/3.0))"),
    ("a - (b - a)", "(a - (b - a))"),
    ("(a - b) - a", "((a - b) - a)"),
    ("a*(b + 1)", "(a*(b + 1.0))"),
    ("-a*-b", "(-(a)*-(b))"),
    ("a + -1.5", "(a + (-1.5))"),
    # What holds no parameter is written as its value.
    ("a + pi/2", "(a + 1.5707963267948966)"),
    ("a*2^3", "(a*8.0)"),
    ("sqrt(2)*a", "(1.4142135623730951*a)"),
    ("a + sin(π)*cos(0) + exp(1) + ln(2) + tan(1)",
     f"((((a + {math.sin(math.pi)!r}) + {math.exp(1)!r}) + {math.log(2)!r}) + "
     f"{math.tan(1)!r})"),
    ("a - -0.0", "(a - (-0.0))"),
    ("a*1e-300", "(a*1.0e-300)"),
    # One input alone, and texts that only look like one.
    ("a[7]", "_a_7_"),
    ("  a  ", "a"),
    ("(a)", "a"),
    ("pi", "3.141592653589793"),
    ("π", "3.141592653589793"),
    ("a1", "a1"),
])
def test_expressions(text, written):
    circuit = circuit_of([rz(None)[0], ("RZ", [0], [], [0.0], True)], 1, names=[text, "b"])
    assert body(circuit)[0] == f"rz({written}) q[0];"


@pytest.mark.parametrize("text, message", [
    ("a^2", "gate 0 ('RZ'): an expression takes a power of a parameter: OpenQASM 3 is written "
            "with + - * / of parameters only, which every reader takes"),
    ("2**a", "takes a power of a parameter"),
    ("sin(a)", "an expression takes sin of a parameter"),
    ("1 + sqrt(a*2)", "takes sqrt of a parameter"),
    ("ln(a)", "takes ln of a parameter"),
    ("a + 1/0", "gate 0 ('RZ'): an expression has no value: "),
    ("a*ln(0)", "an expression has no value: "),
    ("a*sqrt(-1)", "an expression has no value: "),
    ("a + 1e308*10", "an expression holds a value that is not finite"),
])
def test_expressions_refused(text, message):
    assert message in export_error(circuit_of([rz(None)[0]], 1, names=[text]))


def test_a_deep_expression_is_written_without_recursion():
    depth = 200_000
    circuit = circuit_of([rz(None)[0]], 1, names=["-(" * depth + "a" + ")" * depth])
    assert body(circuit) == ["rz(" + "-(" * depth + "a" + ")" * depth + ") q[0];"]


def test_a_named_gate_is_written_with_its_expressions_not_its_values():
    circuit = circuit_of([rz(None)[0]], 1, names=["a"])
    circuitcore.bind(circuit, {"a": 0.25})
    assert body(circuit) == ["rz(a) q[0];"]
    # A batch bound to it is no obstacle either: the expression is what is written.
    circuitcore.parameter_plan(circuit).bind(circuit, np.array([[0.1], [0.2]]))
    assert body(circuit) == ["rz(a) q[0];"]


# ---- Read back ------------------------------------------------------------------------------

def fields(circuit):
    return circuit.num_qubits, circuitcore.to_gate_tuples(circuit)


@pytest.mark.parametrize("gate", [gate for gate, _ in STDGATES],
                         ids=[line.split(" q")[0] for _, line in STDGATES])
def test_each_stdgates_gate_reads_back_as_itself(gate):
    circuit = circuit_of([gate])
    assert fields(qasm3.loads(qasm3.dumps(circuit))) == fields(circuit)


def test_a_circuit_reads_back_as_itself():
    circuit = circuit_of([gate for gate, _ in STDGATES] * 2, 5)
    assert fields(qasm3.loads(qasm3.dumps(circuit))) == fields(circuit)
    empty = ct.gates_to_circuit_data([], 0)
    assert fields(qasm3.loads(qasm3.dumps(empty))) == (0, [])


@given(st.floats(allow_nan=False, allow_infinity=False))
def test_floats_read_back_exactly(value):
    (back,) = qasm3.loads(qasm3.dumps(circuit_of([("RZ", [0], [], [value], True)], 1))).gates
    assert struct.pack("<d", back.param.value) == struct.pack("<d", value)


def bound_values(circuit, inputs):
    circuitcore.parameter_plan(circuit).bind(circuit, inputs)
    return [struct.pack(f"<{len(v)}d", *v) if isinstance(v, list) else struct.pack("<d", v)
            for v in (g.param.values for g in circuit.gates)]


@pytest.mark.parametrize("names, paras", [
    # RZ, U, CX, U2
    (["θ[3]", "2*θ[3] - φ, φ/3, -1.5", "", "-(θ[3] + pi/2)*φ, 1"], ()),
    (["b", "a/3 - b, 0, a", "", "b, a"], ("a", "w[2]", "b")),
    (["x1", "(x1 - 0.25)*(x1 + 1e-300), 2^-3, sqrt(2)", "", "x1, -x1"], ()),
])
def test_parameters_read_back_as_inputs_that_bind_alike(names, paras):
    circuit = circuit_of([("RZ", [0], [], [0.0], True), ("U", [1], [], [0.0] * 3, True),
                          ("CX", [1], [0], None, False), ("U2", [0], [], [0.0] * 2, True)],
                         2, names, paras)
    back = qasm3.loads(qasm3.dumps(circuit))
    plan_names = circuitcore.parameter_plan(circuit).names
    written = [name if not name.endswith("]") else "_{}_{}_".format(*name[:-1].split("["))
               for name in plan_names]
    assert [para.name for para in back.parameters.paras] == written
    assert circuitcore.parameter_plan(back).names == tuple(written)
    inputs = [0.375 * (i + 1) - 0.5 for i in range(len(plan_names))]
    assert bound_values(back, inputs) == bound_values(circuit, inputs)


# ---- Refusals -----------------------------------------------------------------------------------

@pytest.mark.parametrize("gate, num_qubits, message", [
    (("RXX", [0, 1], [], [0.5], True), 2,
     "gate 0 ('RXX'): stdgates.inc has no such gate, and OpenQASM 3 has no opaque gates"),
    (("CU1", [1], [0], [0.5], True), 2, "stdgates.inc has no such gate"),
    (("C3X", [3], [0, 1, 2], None, False), 4, "stdgates.inc has no such gate"),
    (("zap", [0], [], None, False), 1, "gate 0 ('zap'): stdgates.inc has no such gate"),
    (("", [0], [], None, False), 1, "gate 0 (''): stdgates.inc has no such gate"),
    (("h", [0], [], None, False), 1, "gate 0 ('h'): stdgates.inc has no such gate"),
    (("H", [0], [], None, False, True), 1,
     "gate 0 ('H'): dagger is set, and OpenQASM 3 has no inverse of this gate"),
    (("RX", [0], [], [0.5], True, True), 1, "gate 0 ('RX'): dagger is set"),
    (("CX", [1], [0], None, False, False, "0"), 2,
     "gate 0 ('CX'): control_states '0' is not written: it would not read back as itself"),
    (("X", [1], [0], None, False), 2, "gate 0 ('X'): 1 controls and 1 targets, but 'x' has 0 "
                                      "and 1"),
    (("CX", [1, 2], [0], None, False), 3, "1 controls and 2 targets, but 'cx' has 1 and 1"),
    (("RX", [0], [], [0.1, 0.2], True), 1,
     "gate 0 ('RX'): a batch of 2 values: OpenQASM 3 holds one value per parameter"),
    (("U3", [0], [], [0.1], True), 1, "1 values, but 'u3' takes 3"),
    (("RX", [0], [], None, False), 1, "the rotation flag is not set, but 'rx' takes 1 parameters"),
    (("H", [0], [], [0.5], True), 1, "the rotation flag is set, but 'h' takes no parameters"),
    (("RZ", [0], [], [math.inf], True), 1, "the value inf has no OpenQASM 3 form"),
    (("RZ", [0], [], [math.nan], True), 1, "the value nan has no OpenQASM 3 form"),
    (("H", [3], [], None, False), 3, "gate 0 ('H'): qubit 3 is past the circuit's 3 qubits"),
    (("SWAP", [1, 1], [], None, False), 3, "qubit 1 is used twice"),
    (("CCX", [2], [0, 0], None, False), 3, "qubit 0 is used twice"),
])
def test_export_errors(gate, num_qubits, message):
    assert message in export_error(circuit_of([gate], num_qubits))


def test_the_refused_gate_is_named_by_its_place():
    circuit = circuit_of([("H", [0], [], None, False)] * 3 + [("RXX", [0, 1], [], [0.5], True)], 2)
    assert export_error(circuit).startswith("gate 3 ('RXX'): ")


def test_a_name_on_a_gate_without_parameters_is_refused():
    circuit = circuit_of([("H", [0], [], [], True)], 1, names=["a"])
    assert "the rotation flag is set, but 'h' takes no parameters" in export_error(circuit)


def test_the_error_is_a_qasm_error():
    assert issubclass(QASM3ExportError, QASMError) and issubclass(QASM3ExportError, ValueError)


def test_dumps_takes_a_circuit():
    with pytest.raises(TypeError):
        qasm3.dumps("OPENQASM 3.0;")


# ---- Files ------------------------------------------------------------------------------------

def test_dump_writes_the_text_in_utf8(tmp_path):
    circuit = circuit_of([rz(None)[0]], 1, names=["θ[0]"])
    qasm3.dump(circuit, tmp_path / "out.qasm")
    assert (tmp_path / "out.qasm").read_bytes() == qasm3.dumps(circuit).encode("utf-8")


def test_dump_refused_writes_nothing(tmp_path):
    path = tmp_path / "out.qasm"
    path.write_text("kept")
    with pytest.raises(QASM3ExportError):
        qasm3.dump(circuit_of([("RXX", [0, 1], [], [0.5], True)], 2), path)
    assert path.read_text() == "kept"


def test_failed_dump_leaves_the_file_that_was_there(tmp_path):
    result = run_python(CHILDREN / "failed_dump.py", tmp_path / "out.qasm", "qasm3")
    assert result.stdout.splitlines() == ["OSError 27", "True ['out.qasm']"], result.stderr[-2000:]
