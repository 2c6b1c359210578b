"""circuitcore.qasm3: reading OpenQASM 3 into circuits, its inputs the circuits' parameters."""

import math
import random

import pytest
from hypothesis import given
from hypothesis import strategies as st

import circuitcore
from circuitcore import _interchange, qasm3
from circuitcore.qasm2 import QASMError
from circuitcore.qasm3 import QASM3ParseError

# Reaches no tensor path: `make test-install` leaves it out (the marker says why).
pytestmark = pytest.mark.same_on_every_torch

HEADER = 'OPENQASM 3.0;\ninclude "stdgates.inc";\nqubit[3] q;\n'
PI = math.pi


@pytest.fixture(autouse=True, params=["fast path", "full reader"])
def reading_path(request):
    """Every case read both ways: with the byte-level paths for the commonest statements and
    without them, which must give the same circuits and the same errors."""
    was = _interchange.qasm2_fast_path(request.param == "fast path")
    yield
    _interchange.qasm2_fast_path(was)


def gates(circuit):
    """(name, target, ctrl, values, rotation, dagger, control_states) of each instruction."""
    return circuitcore.to_gate_tuples(circuit)


def read(body, **keywords):
    return gates(qasm3.loads(HEADER + body, **keywords))


def parse_error(text, **keywords):
    with pytest.raises(QASM3ParseError) as raised:
        qasm3.loads(text, **keywords)
    return raised.value


def gate(name, target, ctrl=(), values=None, dagger=False, states=""):
    return (name, tuple(target), tuple(ctrl), None if values is None else tuple(values),
            values is not None, dagger, states)


# ---- Reading ------------------------------------------------------------------------------------

@pytest.mark.parametrize("body, expected", [
    ("x q[0];", [gate("X", [0])]),
    ("p(0.5) q[1];", [gate("P", [1], values=[0.5])]),
    ("phase(0.5) q[1];", [gate("P", [1], values=[0.5])]),
    ("cphase(0.5) q[0], q[1];", [gate("CP", [1], [0], values=[0.5])]),
    ("cu(1, 2, 3, 4) q[0], q[1];", [gate("CU", [1], [0], values=[1, 2, 3, 4])]),
    ("sx q[2];", [gate("SX", [2])]),
    ("sdg q[2];", [gate("S", [2], dagger=True)]),
    ("CX q[0], q[2];", [gate("CX", [2], [0])]),
    ("U(1, 2, 3) q[0];", [gate("U", [0], values=[1, 2, 3])]),
    ("u3(1, 2, 3) q[0];", [gate("U3", [0], values=[1, 2, 3])]),
    ("ccx q[0], q[1], q[2];", [gate("CCX", [2], [0, 1])]),
    ("h q;", [gate("H", [0]), gate("H", [1]), gate("H", [2])]),
    ("rz(π) q[0]; rz(pi) q[0];", [gate("RZ", [0], values=[PI])] * 2),
    ("rz(τ) q[0]; rz(tau) q[0];", [gate("RZ", [0], values=[2 * PI])] * 2),
    ("rz(ℇ) q[0]; rz(euler) q[0];", [gate("RZ", [0], values=[math.e])] * 2),
    ("rz(2 ** 3) q[0];", [gate("RZ", [0], values=[8.0])]),
    ("const float c = pi / 4;\nrz(2 * c) q[0];", [gate("RZ", [0], values=[PI / 2])]),
    ("const int n = 3;\nconst float[64] c = n + 0.5;\nrz(c) q[0];",
     [gate("RZ", [0], values=[3.5])]),
    ("gate g(a, b) x, y { rz(a - b) x; cx x, y; }\ng(1, 0.25) q[2], q[0];",
     [gate("RZ", [2], values=[0.75]), gate("CX", [0], [2])]),
    ("gate e q0 { }\ne q[0];", []),
    ("/* a comment\nover lines */ x q[0]; // and one to the end\n", [gate("X", [0])]),
    ("barrier q[0], q[1];\nbarrier;\nbarrier q;", []),
    ("gphase(0.5);", []),
])
def test_reading(body, expected):
    assert read(body) == expected


@pytest.mark.parametrize("declarations, qubits, control", [
    ("qubit a;\nqubit[2] b;", "a, b[1]", 0),
    ("qreg a[2];\nqreg b;", "a[1], b", 1),
])
def test_registers_share_one_qubit_space(declarations, qubits, control):
    circuit = qasm3.loads(f'OPENQASM 3;\ninclude "stdgates.inc";\n{declarations}\ncx {qubits};')
    assert circuit.num_qubits == 3
    assert gates(circuit) == [gate("CX", [2], [control])]


def test_physical_qubits_are_numbered_as_written():
    circuit = qasm3.loads('OPENQASM 3.0;\ninclude "stdgates.inc";\ncx $4, $1;')
    assert circuit.num_qubits == 5
    assert gates(circuit) == [gate("CX", [1], [4])]


@pytest.mark.parametrize("prefix", ["", "\ufeff"], ids=["plain", "byte order mark"])
def test_utf8_names_are_read_byte_for_byte(prefix):
    circuit = qasm3.loads(prefix + HEADER + "input float[64] _θ_0_;\ninput float ä;\n"
                          "rz(_θ_0_) q[0];\nrz(ä) q[1];")
    assert [p.name for p in circuit.parameters.paras] == ["_θ_0_", "ä"]
    assert [g.param.name for g in circuit.gates] == ["_θ_0_", "ä"]


# ---- Modifiers ----------------------------------------------------------------------------------

@pytest.mark.parametrize("body, expected", [
    ("ctrl @ x q[0], q[1];", [gate("X", [1], [0])]),
    ("ctrl(2) @ x q[2], q[0], q[1];", [gate("X", [1], [2, 0])]),
    ("ctrl @ cx q[0], q[1], q[2];", [gate("CX", [2], [0, 1])]),
    ("negctrl @ rz(0.5) q[0], q[1];", [gate("RZ", [1], [0], values=[0.5], states="0")]),
    ("negctrl @ ctrl @ x q[0], q[1], q[2];", [gate("X", [2], [0, 1], states="01")]),
    ("qubit[2] r;\nctrl @ x q[0], r;", [gate("X", [3], [0]), gate("X", [4], [0])]),
    ("inv @ s q[0];", [gate("S", [0], dagger=True)]),
    ("inv @ tdg q[0];", [gate("T", [0])]),
    ("inv @ sx q[0];", [gate("SX", [0], dagger=True)]),
    ("inv @ h q[0];", [gate("H", [0])]),
    ("inv @ rz(0.5) q[0];", [gate("RZ", [0], values=[-0.5])]),
    ("inv @ cp(0.5) q[0], q[1];", [gate("CP", [1], [0], values=[-0.5])]),
    ("inv @ U(1, 2, 3) q[0];", [gate("U", [0], values=[-1, -3, -2])]),
    ("inv @ cu(1, 2, 3, 4) q[0], q[1];", [gate("CU", [1], [0], values=[-1, -3, -2, -4])]),
    ("inv @ inv @ s q[0];", [gate("S", [0])]),
    ("gate g a, b { s a; cx a, b; }\ninv @ g q[0], q[1];",
     [gate("CX", [1], [0]), gate("S", [0], dagger=True)]),
    ("gate g a, b { h a; cx a, b; }\nctrl @ g q[2], q[0], q[1];",
     [gate("H", [0], [2]), gate("CX", [1], [2, 0])]),
    ("pow(3) @ x q[0];", [gate("X", [0])] * 3),
    ("pow(0) @ x q[0];", []),
    ("pow(-2) @ s q[0];", [gate("S", [0], dagger=True)] * 2),
    ("pow(2) @ inv @ rz(0.5) q[0];", [gate("RZ", [0], values=[-0.5])] * 2),
    ("ctrl @ gphase(0.5) q[1];", [gate("P", [1], values=[0.5])]),
    ("ctrl(2) @ gphase(0.5) q[1], q[0];", [gate("CP", [0], [1], values=[0.5])]),
    ("negctrl @ ctrl @ gphase(0.5) q[1], q[0];",
     [gate("CP", [0], [1], values=[0.5], states="0")]),
    ("inv @ ctrl @ gphase(0.5) q[1];", [gate("P", [1], values=[-0.5])]),
    ("gate g a { gphase(0.25); x a; }\nctrl @ g q[0], q[1];",
     [gate("P", [0], values=[0.25]), gate("X", [1], [0])]),
])
def test_modifiers(body, expected):
    assert read(body) == expected


@pytest.mark.parametrize("body, message", [
    ("inv @ u2(1, 2) q[0];", "inv @ 'u2': no inverse of 'U2' is known here"),
    ("gate g a { u2(1, 2) a; }\ninv @ g q[0];", "inv @ 'g': no inverse of 'U2' is known here"),
    ("pow(0.5) @ x q[0];", "the exponent of pow must be an integer"),
    ("ctrl(0) @ x q[0];", "the number of controls must be at least 1"),
    ("ctrl @ x q[0];", "'x' takes 2 qubits with its controls, not 1"),
    ("ctrl @ x q[0], q[0];", "'x' is applied to a qubit twice"),
    ("negctrl @ gphase(1) q[0];", "a phase under its last control being 0 is not supported"),
    ("input float a;\npow(a) @ x q[0];", "the exponent of pow cannot depend on an input"),
    ("gate g a { inv @ x a; }", "modifiers inside a gate definition are not supported"),
    ("inv x q[0];", "expected '@', found 'x'"),
])
def test_modifier_errors(body, message):
    assert message in str(parse_error(HEADER + body))


# ---- Inputs and the parameter plan --------------------------------------------------------------

PARAMETRISED = """
input float[64] θ;
input angle[32] φ;
input float λ;
const float half = 0.5;
gate g(a, b) x, y { rz(a * b) x; cx x, y; ry(-a + half) y; }
rz(θ) q[0];
rx(2 * θ - φ) q[1];
U(θ, 0.25, λ ** 2) q[2];
g(φ, θ + 1) q[0], q[1];
inv @ rz(λ) q[2];
ctrl @ rz(sin(θ) / 2) q[0], q[1];
pow(2) @ crx(λ) q[1], q[2];
"""


def test_inputs_are_the_parameters_in_declaration_order():
    circuit = qasm3.loads(HEADER + PARAMETRISED)
    assert [p.name for p in circuit.parameters.paras] == ["θ", "φ", "λ"]
    assert [g.param.name for g in circuit.gates if g.rotation] == [
        "θ", "2 * θ - φ", "θ, 0.25, λ ** 2", "φ * (θ + 1)", "-φ + 0.5", "-λ",
        "sin(θ) / 2", "λ", "λ"]


@pytest.mark.parametrize("seed", range(3))
def test_a_loaded_file_binds_through_the_plan_as_its_values_read(seed):
    # The same program with each input a constant of the drawn value is the reference.
    values = {name: random.Random(seed).uniform(-3, 3) + i for i, name in enumerate("θφλ")}
    circuit = qasm3.loads(HEADER + PARAMETRISED)
    circuitcore.parameter_plan(circuit).bind(circuit, [values[n] for n in "θφλ"])
    constant = PARAMETRISED
    for kind, name in [("float[64]", "θ"), ("angle[32]", "φ"), ("float", "λ")]:
        constant = constant.replace(f"input {kind} {name};", f"const float {name} = {values[name]!r};")
    expected = gates(qasm3.loads(HEADER + constant))
    got = gates(circuit)
    assert [g[:3] for g in got] == [g[:3] for g in expected]
    for mine, reference in zip(got, expected, strict=True):
        if reference[3] is not None:
            assert mine[3] == pytest.approx(reference[3], rel=1e-12, abs=1e-12)


def test_bind_by_name():
    circuit = qasm3.loads(HEADER + "input float[64] a;\ninput float[64] b;\nrz(a + b) q[0];")
    circuitcore.bind(circuit, {"a": 1.0, "b": 0.25})
    assert circuit.gates[0].param.values == 1.25


# ---- Non-unitary statements ---------------------------------------------------------------------

NON_UNITARY = [
    ("measure q[0] -> c[0];", "measure"),
    ("c[0] = measure q[0];", "measure"),
    ("c = measure q;", "measure"),
    ("bit d = measure q[0];", "measure"),
    ("reset q[0];", "reset"),
    ("if (c[0]) { x q[0]; } else { y q[1]; }", "if"),
    ("if (c == 3) x q[0];", "if"),
    ("for int i in [0:2] { x q[i]; }", "for"),
    ("while (c[0] == false) { c[0] = measure q[0]; }", "while"),
    ("box { x q[0]; }", "box"),
    ("delay[100ns] q[0];", "delay"),
]


@pytest.mark.parametrize("statement, word", NON_UNITARY)
def test_non_unitary_is_refused_naming_the_line(statement, word):
    error = parse_error(HEADER + "bit[3] c;\n" + statement)
    assert error.line == 5
    assert f"'{word}' has no place in a circuit here (skip_non_unitary=True drops it)" in str(error)


@pytest.mark.parametrize("statement, word", NON_UNITARY)
def test_non_unitary_is_skipped_on_request(statement, word):
    assert read("bit[3] c;\n" + statement + "\nh q[2];", skip_non_unitary=True) == [
        gate("H", [2])]


# ---- Errors -------------------------------------------------------------------------------------

@pytest.mark.parametrize("text, message, line, column", [
    ("OPENQASM 2.0;", "only OpenQASM 3 is read here, not '2.0'", 1, 10),
    ('include "stdgates.inc";\nOPENQASM 3;', "the OPENQASM header must come first", 2, 1),
    (HEADER + "def f() { }", "'def' is not supported", 4, 1),
    (HEADER + "output float x;", "'output' is not supported", 4, 1),
    (HEADER + "int n = 1;", "'int' is not supported", 4, 1),
    (HEADER + "zz q[0];", "'zz' is not defined", 4, 1),
    ("OPENQASM 3;\nqubit q;\nh q;", "'h' is not defined (it is in stdgates.inc, which is not "
     "included)", 3, 1),
    (HEADER + "rz(1, 2) q[0];", "'rz' takes 1 parameters, not 2", 4, 1),
    (HEADER + "rz(x) q[0];", "'x' is not an input or a constant", 4, 4),
    (HEADER + "gate g(a) b { rz(c) b; }", "'c' is not a parameter of this gate", 4, 18),
    (HEADER + "x q[3];", "index 3 is past the end of 'q', of size 3", 4, 5),
    (HEADER + "x q[0:1];", "expected ']', found ':'", 4, 6),
    (HEADER + "input int n;", "expected float or angle, found 'int' (only float and angle inputs are "
     "the circuit's parameters)", 4, 7),
    (HEADER + "input float a;\nconst float b = a;", "a constant's value cannot depend on an "
     "input", 5, 17),
    (HEADER + "const int n = 0.5;", "the value of 'n' is no int", 4, 15),
    (HEADER + "const float z = 1 / 0;", "division by zero", 4, 17),
    (HEADER + "input float π;", "'π' is a keyword, not an input name", 4, 13),
    (HEADER + "qubit q;", "'q' is already defined", 4, 7),
    (HEADER + "x $0;", "physical qubits and declared qubits in one program are not supported",
     4, 3),
    (HEADER + "/* open", "unterminated comment", 4, 1),
    (HEADER + "x q[0]; \ufeff", "unexpected character '\\xef\\xbb\\xbf'", 4, 9),
    (HEADER + "x q[0] ! ;", "expected ';', found '!'", 4, 8),
    (HEADER + "if (", "the statement has no end", 4, 1),
    (HEADER + "for ) {", "unexpected ')'", 4, 5),
])
def test_parse_errors(text, message, line, column):
    error = parse_error(text, skip_non_unitary=True)
    assert str(error) == f"line {line}, column {column}: {message}"
    assert (error.line, error.column) == (line, column)


def test_exception_classes():
    assert issubclass(QASM3ParseError, QASMError)
    assert issubclass(QASM3ParseError, ValueError)


# ---- Files and includes -------------------------------------------------------------------------

def test_load_and_include(tmp_path):
    (tmp_path / "defs.inc").write_text("gate twice a { x a; x a; }\n")
    program = tmp_path / "p.qasm"
    program.write_text(HEADER + 'include "defs.inc";\ntwice q[1];\n')
    assert gates(qasm3.load(program, include_path=[tmp_path])) == [gate("X", [1])] * 2
    assert "no include path was given" in str(parse_error(program.read_text()))
    with pytest.raises(FileNotFoundError):
        qasm3.load(tmp_path / "missing.qasm")


def test_an_include_cycle_is_refused(tmp_path):
    (tmp_path / "a.inc").write_text('include "a.inc";\n')
    error = parse_error(HEADER + 'include "a.inc";', include_path=[tmp_path])
    assert "includes nest more than 32 deep (an include cycle?)" in str(error)


# ---- Hostile input ------------------------------------------------------------------------------

def test_deeply_nested_modifiers_use_no_stack():
    assert read("inv @ " * 200_001 + "s q[0];") == [gate("S", [0], dagger=True)]
    assert read("pow(1) @ " * 100_000 + "x q[0];") == [gate("X", [0])]


@pytest.mark.parametrize("body, message", [
    ("pow(2 ** 62) @ x q[0];", "expansion limit: this statement would take the circuit past "
     "16777216 gate applications"),
    ("pow(4096) @ pow(4097) @ x q[0];", "expansion limit"),
    ("ctrl(2 ** 40) @ x q[0], q[1];", "the number of controls must be at least 1 and at most "
     "67108864 in all"),
    ("ctrl @ " * 70_000 + "x q[0], q[1];", "'x' takes 70001 qubits with its controls, not 2"),
])
def test_large_modifiers_are_refused_before_they_allocate(body, message):
    assert message in str(parse_error(HEADER + body))


def test_an_input_flood_reads_in_linear_time():
    names = [f"t{i}" for i in range(200_000)]
    text = HEADER + "".join(f"input float {n};\n" for n in names) + "rz(t199999) q[0];"
    circuit = qasm3.loads(text)
    assert len(circuit.parameters.paras) == 200_000
    assert circuit.gates[0].param.name == "t199999"


def test_names_are_compared_as_written_not_normalised():
    # é written as one code point and as e with a combining accent: two names.
    error = parse_error(HEADER + "input float \u00e9;\nrz(e\u0301) q[0];")
    assert "'e\u0301' is not an input or a constant" in str(error)


def test_substitution_that_grows_each_level_hits_the_limit():
    levels = ["gate g0(a) x { rz(a + a) x; }"]
    levels += [f"gate g{i}(a) x {{ g{i - 1}(a * a) x; }}" for i in range(1, 40)]
    text = HEADER + "\n".join(levels) + "\ninput float w;\ng39(w) q[0];"
    assert "substitution limit: an expression holds more than 65536 operations" in str(
        parse_error(text))


def test_substitutions_count_against_one_limit_for_the_program():
    # Each call substitutes some 16,000 operations, its longest expression 8191, below the
    # limit for one; 1100 calls pass the program's.
    levels = ["gate g0(a) x { rz(a) x; }"]
    levels += [f"gate g{i}(a) x {{ g{i - 1}(a + a) x; }}" for i in range(1, 13)]
    text = HEADER + "\n".join(levels) + "\ninput float w;\n" + "g12(w) q[0];\n" * 1100
    assert "or the program more than 16777216" in str(parse_error(text))


# ---- Fuzzing ------------------------------------------------------------------------------------

TOKENS = ["OPENQASM 3.0;", 'include "stdgates.inc";', "qubit", "qubit[2]", "bit", "qreg",
          "input", "float", "float[64]", "angle[8]", "const", "gate", "ctrl", "negctrl", "inv",
          "pow", "@", "gphase", "measure", "reset", "if", "for", "while", "box", "delay", "else",
          "barrier", "q", "c", "a", "θ", "π", "ℇ", "$0", "$4294967296", "x", "h", "cx", "rz",
          "U", "(", ")", "[", "]", "{", "}", ",", ";", "=", "==", "->", "+", "-", "*", "**", "/",
          "0", "1", "2", "-1", "1e400", "100ns", "/*", "*/", "//", "\n", " ", "\x00", "\ufeff",
          '"', "\xff"]


@given(st.lists(st.sampled_from(TOKENS), max_size=60), st.booleans())
def test_fuzz_token_soup(tokens, skip):
    text = " ".join(tokens)
    for data in (text, text.encode("utf-8"), text.encode("latin-1", "replace")):
        try:
            circuit = qasm3.loads(data, skip_non_unitary=skip)
        except QASM3ParseError as error:
            assert error.line is None or (error.line >= 1 and error.column >= 1)
            continue
        for instruction in circuit.gates:
            assert all(q < circuit.num_qubits for q in [*instruction.target, *instruction.ctrl])
