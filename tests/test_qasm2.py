"""circuitcore.qasm2: reading OpenQASM 2 into circuits and writing circuits back."""

import math
import os
import struct

import pytest
from hypothesis import given
from hypothesis import strategies as st

import circuitcore
import circuitcore.types as ct
from circuitcore import _interchange, qasm2
from circuitcore.qasm2 import QASM2ExportError, QASM2ParseError

from helpers import CHILDREN, run_python

# Reaches no tensor path: `make test-install` leaves it out (the marker says why).
pytestmark = pytest.mark.same_on_every_torch

HEADER = 'OPENQASM 2.0;\ninclude "qelib1.inc";\n'


@pytest.fixture(autouse=True, params=["fast path", "full reader"])
def reading_path(request):
    """Every case read both ways: with the byte-level path for the commonest statement and
    without it, which must give the same circuits and the same errors."""
    was = _interchange.qasm2_fast_path(request.param == "fast path")
    yield
    _interchange.qasm2_fast_path(was)


def program(body, qubits=5):
    return f"{HEADER}qreg q[{qubits}];\n{body}\n"


def gates(circuit):
    """(name, target, ctrl, values, rotation, dagger) of each instruction."""
    return [t[:6] for t in circuitcore.to_gate_tuples(circuit)]


def one(body, **keywords):
    (gate,) = gates(qasm2.loads(program(body), **keywords))
    return gate


def parse_error(text, **keywords):
    with pytest.raises(QASM2ParseError) as raised:
        qasm2.loads(text, **keywords)
    return raised.value


def export_error(gate_tuples, num_qubits=3):
    with pytest.raises(QASM2ExportError) as raised:
        qasm2.dumps(ct.gates_to_circuit_data(gate_tuples, num_qubits))
    return str(raised.value)


# ---- The mapping ------------------------------------------------------------------------------

MAPPING = [
    # statement, (name, target, ctrl, values, rotation, dagger)
    ("U(0.1, 0.2, 0.3) q[0];", ("U", (0,), (), (0.1, 0.2, 0.3), True, False)),
    ("CX q[0], q[1];", ("CX", (1,), (0,), None, False, False)),
    ("u3(0.1, 0.2, 0.3) q[0];", ("U3", (0,), (), (0.1, 0.2, 0.3), True, False)),
    ("u2(0.1, 0.2) q[0];", ("U2", (0,), (), (0.1, 0.2), True, False)),
    ("u1(0.1) q[0];", ("U1", (0,), (), (0.1,), True, False)),
    ("cx q[0], q[1];", ("CX", (1,), (0,), None, False, False)),
    ("id q[2];", ("ID", (2,), (), None, False, False)),
    ("u0(5) q[2];", ("ID", (2,), (), None, False, False)),
    ("u(0.1, 0.2, 0.3) q[0];", ("U", (0,), (), (0.1, 0.2, 0.3), True, False)),
    ("p(0.5) q[0];", ("P", (0,), (), (0.5,), True, False)),
    ("x q[0];", ("X", (0,), (), None, False, False)),
    ("y q[0];", ("Y", (0,), (), None, False, False)),
    ("z q[0];", ("Z", (0,), (), None, False, False)),
    ("h q[0];", ("H", (0,), (), None, False, False)),
    ("s q[0];", ("S", (0,), (), None, False, False)),
    ("sdg q[0];", ("S", (0,), (), None, False, True)),
    ("t q[0];", ("T", (0,), (), None, False, False)),
    ("tdg q[0];", ("T", (0,), (), None, False, True)),
    ("rx(0.5) q[0];", ("RX", (0,), (), (0.5,), True, False)),
    ("ry(0.5) q[0];", ("RY", (0,), (), (0.5,), True, False)),
    ("rz(0.5) q[0];", ("RZ", (0,), (), (0.5,), True, False)),
    ("sx q[0];", ("SX", (0,), (), None, False, False)),
    ("sxdg q[0];", ("SX", (0,), (), None, False, True)),
    ("cz q[0], q[1];", ("CZ", (1,), (0,), None, False, False)),
    ("cy q[0], q[1];", ("CY", (1,), (0,), None, False, False)),
    ("swap q[0], q[1];", ("SWAP", (0, 1), (), None, False, False)),
    ("ch q[0], q[1];", ("CH", (1,), (0,), None, False, False)),
    ("ccx q[0], q[1], q[2];", ("CCX", (2,), (0, 1), None, False, False)),
    ("cswap q[0], q[1], q[2];", ("CSWAP", (1, 2), (0,), None, False, False)),
    ("crx(0.5) q[0], q[1];", ("CRX", (1,), (0,), (0.5,), True, False)),
    ("cry(0.5) q[0], q[1];", ("CRY", (1,), (0,), (0.5,), True, False)),
    ("crz(0.5) q[0], q[1];", ("CRZ", (1,), (0,), (0.5,), True, False)),
    ("cu1(0.5) q[0], q[1];", ("CU1", (1,), (0,), (0.5,), True, False)),
    ("cp(0.5) q[0], q[1];", ("CP", (1,), (0,), (0.5,), True, False)),
    ("cu3(0.1, 0.2, 0.3) q[0], q[1];", ("CU3", (1,), (0,), (0.1, 0.2, 0.3), True, False)),
    ("csx q[0], q[1];", ("CSX", (1,), (0,), None, False, False)),
    ("cu(0.1, 0.2, 0.3, 0.4) q[0], q[1];", ("CU", (1,), (0,), (0.1, 0.2, 0.3, 0.4), True, False)),
    ("rxx(0.5) q[0], q[1];", ("RXX", (0, 1), (), (0.5,), True, False)),
    ("rzz(0.5) q[0], q[1];", ("RZZ", (0, 1), (), (0.5,), True, False)),
    ("rccx q[0], q[1], q[2];", ("RCCX", (2,), (0, 1), None, False, False)),
    ("rc3x q[0], q[1], q[2], q[3];", ("RC3X", (3,), (0, 1, 2), None, False, False)),
    ("c3x q[0], q[1], q[2], q[3];", ("C3X", (3,), (0, 1, 2), None, False, False)),
    ("c3sqrtx q[0], q[1], q[2], q[3];", ("C3SQRTX", (3,), (0, 1, 2), None, False, False)),
    ("c4x q[4], q[3], q[2], q[1], q[0];", ("C4X", (0,), (4, 3, 2, 1), None, False, False)),
]


@pytest.mark.parametrize("statement, expected", MAPPING, ids=[m[0].split("(")[0].split()[0]
                                                               for m in MAPPING])
def test_mapping(statement, expected):
    assert one(statement) == expected


def test_one_value_is_a_float_more_are_a_list():
    circuit = qasm2.loads(program("rx(0.5) q[0]; u2(1, 2) q[0];"))
    assert circuit.gates[0].param.values == 0.5
    assert circuit.gates[1].param.values == [1.0, 2.0]
    assert circuit.gates[0].param.name == ""


@pytest.mark.parametrize("statement", [m[0] for m in MAPPING if not m[0].startswith("u0")])
def test_every_mapped_gate_round_trips(statement):
    circuit = qasm2.loads(program(statement))
    assert gates(qasm2.loads(qasm2.dumps(circuit))) == gates(circuit)


# ---- The language -----------------------------------------------------------------------------

def test_registers_share_one_qubit_space_in_declaration_order():
    circuit = qasm2.loads(HEADER + "qreg a[2]; creg c[4]; qreg b[3]; x b[0]; x a[1];")
    assert circuit.num_qubits == 5
    assert [g[1] for g in gates(circuit)] == [(2,), (1,)]


@pytest.mark.parametrize("statement, expected", [
    ("h q;", [("H", (i,), ()) for i in range(3)]),
    ("cx q, r;", [("CX", (3 + i,), (i,)) for i in range(3)]),
    ("cx q[1], r;", [("CX", (3 + i,), (1,)) for i in range(3)]),
    ("cx r, q[2];", [("CX", (2,), (3 + i,)) for i in range(3)]),
])
def test_broadcasting(statement, expected):
    circuit = qasm2.loads(HEADER + "qreg q[3]; qreg r[3];" + statement)
    assert [g[:3] for g in gates(circuit)] == expected


# The byte-level reader of the commonest statement, the full reader (two blanks are more than
# the first takes), and a definition's body, evaluated at each call.
FORMS = pytest.mark.parametrize("form", ["rz({}) q[0];", "rz(  {} ) q[0];",
                                         "gate g a {{ rz({}) a; }} g q[0];"],
                                ids=["fast", "full", "body"])


@FORMS
@pytest.mark.parametrize("expression, value", [
    ("pi", math.pi),
    ("-pi/4", -math.pi / 4),
    ("1 + 2 * 3", 7.0),
    ("(1 + 2) * 3", 9.0),
    ("2 ^ 3 ^ 2", 512.0),
    ("-2 ^ 2", -4.0),
    ("2 ^ -1", 0.5),
    ("1 - 2 - 3", -4.0),
    ("8 / 4 / 2", 1.0),
    ("1/2", 0.5),
    ("sin(pi/6) + cos(0) - tan(0)", math.sin(math.pi / 6) + math.cos(0) - math.tan(0)),
    ("exp(1) * ln(2) * sqrt(2)", math.exp(1) * math.log(2) * math.sqrt(2)),
    ("1e3", 1000.0), ("1.e3", 1000.0), (".5", 0.5), ("2.", 2.0), ("1E-2", 0.01),
    ("123456789012345678901234567890", 1.2345678901234568e29),
    ("1e400", math.inf), ("1e-400", 0.0),
    ("-0", -0.0), ("-0.0", -0.0),
    ("-(-(1))", 1.0),
    ("0.1 + 0.2", 0.1 + 0.2),
    ("ln(1)", 0.0), ("sqrt(0)", 0.0), ("sqrt(-0.0)", -0.0), ("ln(1e-300)", math.log(1e-300)),
    ("+1.5", 1.5), ("++1.5", 1.5), ("-+1.5", -1.5), ("+-1.5", -1.5), ("1 + +2", 3.0),
    ("2 ^ +1", 2.0), ("2 * +pi", 2 * math.pi), ("+(1)", 1.0), ("+sin(1)", math.sin(1)),
    ("+2 ^ 2", 4.0), ("+0", 0.0), ("+-0", -0.0),
])
def test_expressions(form, expression, value):
    (got,) = one(form.format(expression))[3]
    assert got == value and math.copysign(1, got) == math.copysign(1, value)


ZEROS = "0" * 400
LITERALS = [f"0.{ZEROS}1", f"0.{ZEROS}1e+5", f"0.{ZEROS}1e5", f"1{ZEROS}e-5", f"1{ZEROS}.0e-50",
            f"{ZEROS}1e-400", f"1{ZEROS}", f".{ZEROS}5e-300", f"0.{ZEROS}1e99999999999999999999",
            "1e-99999999999999999999", "2e-324", "3e-324", "1.7976931348623159e308",
            "1.7976931348623158e308", "0e999", "0.0e-999", "4.9406564584124654e-324",
            # Only an integer may not start with a zero.
            "0", "01.5", "00.5", "012.", "01e3", "00e0", "0.", "00.0"]


@FORMS
@pytest.mark.parametrize("literal", LITERALS, ids=lambda l: f"{l[:4]}..{l[-6:]}")
def test_real_literals_read_as_float_does(form, literal):
    (got,) = one(form.format(literal))[3]
    assert struct.pack("<d", got) == struct.pack("<d", float(literal))


def leading_zero_integer(literal):
    return literal.isdigit() and len(literal) > 1 and literal[0] == "0"


@given(st.from_regex(r"\A([0-9]{1,30}(\.[0-9]{0,30})?|\.[0-9]{1,30})([eE][+-]?[0-9]{1,4})?\Z")
       .filter(lambda literal: not leading_zero_integer(literal)))
def test_any_literal_reads_as_float_does(literal):
    (got,) = one(f"rz({literal}) q[0];")[3]
    assert struct.pack("<d", got) == struct.pack("<d", float(literal))


def test_gate_definitions_expand_with_their_parameters():
    circuit = qasm2.loads(program("""
gate inner(a) x { rz(a) x; }
gate outer(a, b) x, y { inner(a * 2) y; barrier x, y; cx x, y; U(b, -a, pi) x; }
outer(0.25, 1) q[3], q[1];
"""))
    assert gates(circuit) == [
        ("RZ", (1,), (), (0.5,), True, False),
        ("CX", (1,), (3,), None, False, False),
        ("U", (3,), (), (1.0, -0.25, math.pi), True, False),
    ]


def test_definitions_without_parameters_or_body():
    assert gates(qasm2.loads(program("gate nothing a { } gate empty() a { } nothing q[0]; "
                                     "empty q[1]; h q[2];"))) == [
        ("H", (2,), (), None, False, False)]


def test_opaque_gates_keep_their_name_and_take_every_qubit_as_target():
    assert one("opaque zap(a, b) x, y, z; zap(1, 2) q[2], q[0], q[1];") == (
        "zap", (2, 0, 1), (), (1.0, 2.0), True, False)
    assert one("opaque tick x; tick q[4];") == ("tick", (4,), (), None, False, False)


def test_delay_as_qiskit_writes_it_is_dropped():
    assert gates(qasm2.loads(program("opaque delay(t) a; delay(100) q[0]; x q[0];"))) == [
        ("X", (0,), (), None, False, False)]


@pytest.mark.parametrize("statement", [
    "barrier q;", "barrier q[0], q[1];", "barrier q, q;", "barrier q[1], q;",
    # Not broadcast: registers of any sizes, the empty one too.
    "barrier q, r;", "barrier r, e, q[2];", "barrier e;",
])
def test_barrier_takes_every_qubit_it_names_and_is_dropped(statement):
    circuit = qasm2.loads(HEADER + "qreg q[3]; qreg r[2]; qreg e[0];" + statement + "x q[0];")
    assert gates(circuit) == [("X", (0,), (), None, False, False)]


def test_without_qelib1_only_the_builtins_are_known():
    circuit = qasm2.loads("OPENQASM 2.0; qreg q[2]; U(1, 2, 3) q[0]; CX q[0], q[1];")
    assert [g[0] for g in gates(circuit)] == ["U", "CX"]
    error = parse_error("OPENQASM 2.0; qreg q[1]; h q[0];")
    assert "'h' is not defined (it is in qelib1.inc, which is not included)" in str(error)


def test_a_program_may_define_qelib1_names_when_it_does_not_include_it():
    circuit = qasm2.loads("OPENQASM 2.0; gate h a { U(pi/2, 0, pi) a; } qreg q[1]; h q[0];")
    assert gates(circuit) == [("U", (0,), (), (math.pi / 2, 0.0, math.pi), True, False)]


def test_comments_crlf_and_no_header():
    text = "// a comment\r\nqreg q[1]; // another\r\nU(0, 0, 0) q[0];\r\n// last"
    assert len(qasm2.loads(text).gates) == 1
    assert len(qasm2.loads(text.encode()).gates) == 1


def test_utf8_in_comments_is_allowed():
    assert qasm2.loads("// θ → ψ\nqreg q[1];".encode()).num_qubits == 1


def test_empty_program():
    circuit = qasm2.loads("")
    assert (circuit.num_qubits, len(circuit.gates)) == (0, 0)


# ---- measure, reset, if -------------------------------------------------------------------

NON_UNITARY = [
    ("measure q[0] -> c[0];", "measure"),
    ("measure q -> c;", "measure"),
    ("reset q[1];", "reset"),
    ("if (c == 3) x q[0];", "if"),
    (f"if (c == {2**64}) x q[0];", "if"),
    (f"if (c == {10**400}) x q[0];", "if"),
    ("if (c == 1) measure q[0] -> c[1];", "if"),
]


@pytest.mark.parametrize("statement, word", NON_UNITARY)
def test_non_unitary_is_refused_naming_the_line(statement, word):
    error = parse_error(HEADER + "qreg q[2]; creg c[2];\n\n" + statement)
    assert (error.line, error.column) == (5, 1)
    assert str(error) == (f"line 5, column 1: '{word}' has no place in a circuit here "
                          "(skip_non_unitary=True drops it)")


@pytest.mark.parametrize("statement, word", NON_UNITARY)
def test_non_unitary_is_skipped_on_request(statement, word):
    circuit = qasm2.loads(HEADER + "qreg q[2]; creg c[2]; h q[1];" + statement + "x q[1];",
                          skip_non_unitary=True)
    assert [g[0] for g in gates(circuit)] == ["H", "X"]


@pytest.mark.parametrize("statement, message", [
    ("measure q -> c[0];", "measure needs a qubit and a bit, or registers of one size"),
    ("measure q[0] -> q[1];", "'q' is not a classical register"),
    ("if (c == 1) h c[0];", "'c' is not a quantum register"),
    ("if (c == 1) barrier q;", "expected a gate, measure or reset after if"),
    ("if (c == 1) nothing q[0];", "'nothing' is not defined"),
    ("if (c == 01) x q[0];", "the integer '01' has a leading zero"),
    ("if (c == 1.5) x q[0];", "expected an integer, found '1.5'"),
])
def test_skipped_statements_are_still_checked(statement, message):
    error = parse_error(HEADER + "qreg q[2]; creg c[2];" + statement, skip_non_unitary=True)
    assert message in str(error)


# ---- Errors -----------------------------------------------------------------------------------

@pytest.mark.parametrize("body, message, line, column", [
    ("h q[5];", "index 5 is past the end of 'q', of size 5", 4, 5),
    ("h q[4294967296];", "index 4294967296 is past the end of 'q', of size 5", 4, 5),
    ("h q[99999999999999999999999];", "an index 99999999999999999999999 is more than", 4, 5),
    ("h r[0];", "'r' is not defined", 4, 3),
    ("cx q[0], q[0];", "'cx' is applied to a qubit twice", 4, 1),
    ("rx q[0];", "'rx' takes 1 parameters, not 0", 4, 1),
    ("h q[0], q[1];", "'h' takes 1 qubits, not 2", 4, 1),
    ("h(0.5) q[0];", "'h' takes 0 parameters, not 1", 4, 1),
    ("rz(1/0) q[0];", "division by zero", 4, 4),
    ("rz(ln(0)) q[0];", "ln of a number that is not positive", 4, 4),
    ("rz(ln(-0.0)) q[0];", "ln of a number that is not positive", 4, 4),
    ("rz(1 + ln(-1)) q[0];", "ln of a number that is not positive", 4, 4),
    ("rz(ln((-8)^(1/3))) q[0];", "ln of a number that is not positive", 4, 4),
    ("rz(sqrt(-1)) q[0];", "sqrt of a negative number or NaN", 4, 4),
    ("rz(sqrt(-1e-300)) q[0];", "sqrt of a negative number or NaN", 4, 4),
    ("rz(sqrt((-8)^(1/3))) q[0];", "sqrt of a negative number or NaN", 4, 4),
    # In a body, evaluated at the call, which is blamed: read fast, then in full.
    ("gate g(a) x { rz(sqrt(a)) x; } g(-1) q[0];", "sqrt of a negative number or NaN", 4, 32),
    ("gate g(a) x { rz(ln(a)) x; } g(  0) q[0];", "ln of a number that is not positive", 4, 30),
    ("rz(theta) q[0];", "'theta' is not a parameter here", 4, 4),
    ("rz((1) q[0];", "expected ')', found 'q'", 4, 8),
    ("rz((1 q[0];", "expected ')' or an operator, found 'q'", 4, 7),
    ("rz(1 +) q[0];", "expected an expression, found ')'", 4, 7),
    ("rz(sin 1) q[0];", "expected '(' after sin", 4, 8),
    ("h q[0]", "expected ';', found the end of the input", 5, 1),
    ("qreg q[2];", "'q' is already defined", 4, 6),
    ("gate h a { }", "'h' is already defined", 4, 6),
    ("gate g a { h a[0]; }", "a gate's body names its qubits without an index", 4, 15),
    ("gate g a { h b; }", "'b' is not a qubit of this gate", 4, 14),
    ("gate g a, b { cx a, a; }", "'cx' is applied to a qubit twice", 4, 15),
    ("gate g(x, x) a { }", "'x' is named twice", 4, 11),
    ("gate g a { h a;", "the definition of 'g' has no closing '}'", 5, 1),
    ("gate g a { g a; }", "'g' is not defined", 4, 12),
    ("qreg r[4294967295];", "the qubits of all registers number more than 4294967295", 4, 6),
    ("qreg r[4294967296];", "a register size 4294967296 is more than 4294967295", 4, 8),
    ("qreg r[2]; cx q, r;", "registers of different sizes (5 and 2) in one statement", 4, 18),
    ("qreg r[012];", "the integer '012' has a leading zero", 4, 8),
    ("h q[01];", "the integer '01' has a leading zero", 4, 5),
    ("h q[ 00];", "the integer '00' has a leading zero", 4, 6),
    ("rz(012) q[0];", "the integer '012' has a leading zero", 4, 4),
    ("rz(pi*02) q[0];", "the integer '02' has a leading zero", 4, 7),
    ("rz(  -00) q[0];", "the integer '00' has a leading zero", 4, 7),
    ("gate g a { rz(2 * 010) a; }", "the integer '010' has a leading zero", 4, 19),
    ("Foo q[0];", "'Foo': identifiers start with a lower-case letter (only U and CX do not)", 4, 1),
    ("h q[0]; $", "unexpected character '$'", 4, 9),
    ("h q[0]; ψ", "unexpected character 'ψ'", 4, 9),
    ("h q[0]; \x01", "unexpected control character 0x01", 4, 9),
    ('include "other.inc";', "include 'other.inc': no include path was given", 4, 1),
    ("OPENQASM 2.0;", "the OPENQASM header must come first", 4, 1),
    ("q[0];", "'q' is a register, not a gate", 4, 1),
    ("3;", "expected a statement, found '3'", 4, 1),
    # What a message quotes is escaped: controls, quotes, backslashes, characters that move or
    # reverse the line.
    ('include "a\x01\'\\b\t\u202e.inc";',
     r"include 'a\x01\'\\b\t\xe2\x80\xae.inc': no include path was given", 4, 1),
    ("h q[0]; '", r"unexpected character '\''", 4, 9),
    ("h q[0]; \u2028", r"unexpected character '\xe2\x80\xa8'", 4, 9),
    ("h q[0]; \x85", r"unexpected character '\xc2\x85'", 4, 9),
])
def test_parse_errors(body, message, line, column):
    error = parse_error(program(body))
    assert isinstance(error, ValueError)
    assert message in str(error)
    assert str(error).startswith(f"line {line}, column {column}: ")
    assert (error.line, error.column) == (line, column)


def test_only_version_2_is_read():
    assert "only OpenQASM 2.0 is supported, not '3.0'" in str(parse_error("OPENQASM 3.0;"))


@pytest.mark.parametrize("data, message, column", [
    (b"qreg q[1];\n// \xff\n", "invalid UTF-8", 4),
    (b"qreg q[1];\n// \xc0\x80\n", "invalid UTF-8", 4),  # overlong NUL
    (b"qreg q[1];\n// \xed\xa0\x80\n", "invalid UTF-8", 4),  # a surrogate
    (b"qreg q[1];\n\xe2\x82", "invalid UTF-8", 1),
    (b"qreg q[1];\n\x00", "NUL byte in the input", 1),
    (b"qreg q[1];\n// \x00\n", "NUL byte in the input", 4),
    (b'qreg q[1];\ninclude "a\x00";', "NUL byte in the input", 11),
])
def test_bad_bytes(data, message, column):
    error = parse_error(data)
    assert message in str(error) and (error.line, error.column) == (2, column)


def test_column_counts_characters():
    error = parse_error("// θθθ\nqreg q[1]; /* */".encode())
    assert (error.line, error.column) == (2, 12)
    error = parse_error("qreg q[1]; // θ\n\n   $")
    assert (error.line, error.column) == (3, 4)


def test_a_lone_surrogate_is_refused():
    error = parse_error("qreg q[1]; // \ud800")
    assert "lone surrogate" in str(error) and error.line is None


@pytest.mark.parametrize("text", [3, None, bytearray(b"qreg q[1];"), ["qreg q[1];"]])
def test_text_must_be_str_or_bytes(text):
    with pytest.raises(TypeError, match="the text must be str or bytes"):
        qasm2.loads(text)


def test_exception_classes():
    assert issubclass(QASM2ParseError, ValueError) and issubclass(QASM2ExportError, ValueError)
    assert QASM2ParseError.__module__ == QASM2ExportError.__module__ == "circuitcore.qasm2"
    assert QASM2ExportError("x").line is None
    assert issubclass(QASM2ParseError, qasm2.QASMError)
    assert issubclass(QASM2ExportError, qasm2.QASMError)
    error = QASM2ParseError("x", 3, 4)
    assert (str(error), error.line, error.column) == ("x", 3, 4)


def test_errors_are_raised_without_importing_the_package():
    # Before circuitcore.qasm2 has handed its classes over, a plain ValueError; raising one
    # imports nothing.
    result = run_python("-c", """
import sys
from circuitcore import _interchange
try:
    _interchange.qasm2_loads("qreg q[01];", False, [])
except ValueError as error:
    print(type(error).__name__, "circuitcore.qasm2" in sys.modules)
from circuitcore import qasm2
try:
    _interchange.qasm2_loads("qreg q[01];", False, [])
except ValueError as error:
    print(type(error).__name__, error.line)
""")
    assert result.stdout.splitlines() == ["ValueError False", "QASM2ParseError 1"], result.stderr


@pytest.mark.parametrize("classes", [(KeyError, QASM2ExportError), (QASM2ParseError, int)])
def test_error_classes_must_be_value_errors(classes):
    with pytest.raises(TypeError, match="must derive from ValueError"):
        circuitcore._interchange.qasm2_errors(*classes)
    assert isinstance(parse_error("qreg q[01];"), QASM2ParseError)


# ---- Hostile input ----------------------------------------------------------------------------

def exponential_definitions(levels, body="x a;"):
    lines = [f"gate g0 a {{ {body} }}"]
    lines += [f"gate g{i} a {{ g{i - 1} a; g{i - 1} a; }}" for i in range(1, levels + 1)]
    return program("\n".join(lines) + f"\ng{levels} q[0];")


@pytest.mark.parametrize("body", ["x a;", "", "barrier a;"])
def test_exponential_expansion_hits_the_limit(body):
    error = parse_error(exponential_definitions(64, body))
    assert "expansion limit: this statement would take the circuit past 16777216 gate " \
           "applications" in str(error)


def test_expansion_below_the_limit():
    assert len(qasm2.loads(exponential_definitions(10)).gates) == 1024


def test_broadcast_past_the_limit():
    error = parse_error(HEADER + "qreg q[4294967295]; h q;")
    assert "expansion limit" in str(error)


def test_limit_counts_the_whole_program():
    text = exponential_definitions(22)
    assert len(qasm2.loads(text).gates) == 1 << 22
    error = parse_error(text + "g22 q[1];")
    assert "expansion limit" in str(error) and error.line == 28


def dropped_ifs(count):
    return exponential_definitions(21, "").replace(
        "g21 q[0];", "creg c[1];\n" + "if (c == 1) g21 q[0];\n" * count)


def test_dropped_if_statements_count_against_the_limit():
    # Each expands 2^22 - 1 empty applications: four fit, a fifth does not.
    assert len(qasm2.loads(dropped_ifs(4), skip_non_unitary=True).gates) == 0
    error = parse_error(dropped_ifs(5), skip_non_unitary=True)
    assert "expansion limit" in str(error) and error.line == 31


def wide_broadcast(num_qubits, num_params, size):
    """A gate of empty body, broadcast over registers of `size`: each call hands its body
    num_qubits + num_params operands."""
    params = f"({','.join(f'p{i}' for i in range(num_params))})" if num_params else ""
    values = f"({','.join(['0'] * num_params)})" if num_params else ""
    return (f"gate w{params} {','.join(f'a{i}' for i in range(num_qubits))} {{ }}\n"
            + "".join(f"qreg r{i}[{size}];\n" for i in range(num_qubits))
            + f"w{values} {','.join(f'r{i}' for i in range(num_qubits))};\n")


OPERAND_LIMIT = ("operand limit: this statement would take the circuit past 67108864 qubits "
                 "and values in gate applications")


@pytest.mark.parametrize("num_qubits, num_params", [(64, 0), (1, 63)])
def test_operand_limit(num_qubits, num_params):
    # 2^20 calls of 64 operands are the limit exactly.
    assert len(qasm2.loads(wide_broadcast(num_qubits, num_params, 1 << 20)).gates) == 0
    error = parse_error(wide_broadcast(num_qubits, num_params, (1 << 20) + 1))
    assert OPERAND_LIMIT in str(error) and error.line == num_qubits + 2


@pytest.mark.skipif(bool(os.environ.get("CIRCUITCORE_SANITIZED")),
                    reason="AddressSanitizer cannot run under RLIMIT_AS")
def test_wide_gates_are_refused_before_they_allocate():
    # Each statement would store gigabytes: a gigabyte of address space is enough to refuse it.
    result = run_python(CHILDREN / "wide_gates.py")
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.splitlines() == [f"line 66, column 1: {OPERAND_LIMIT}"] * 2


def sum_in_body(terms, size):
    return (f'{HEADER}gate g(x) a {{ rx({"+".join(["x"] * terms)}) a; }}\n'
            f"qreg q[{size}];\ng(0.5) q;\n")


def test_evaluation_limit():
    # Every application evaluates the body's expression again.
    circuit = qasm2.loads(sum_in_body(1000, 1000))
    assert [g.param.value for g in circuit.gates] == [500.0] * 1000
    error = parse_error(sum_in_body(100_000, 10_000))
    assert str(error) == ("line 5, column 1: evaluation limit: this statement would take the "
                          "program past 268435456 operations evaluating the parameters of "
                          "definitions")


WIDE = 1_000_000
NAMES = ",".join(f"a{i}" for i in range(WIDE))
QUBITS = ",".join(f"q[{i}]" for i in range(WIDE))


@pytest.mark.parametrize("text, target, values", [
    (f"opaque g {NAMES}; g {QUBITS};", tuple(range(WIDE)), None),
    (f"opaque g({NAMES}) a; g({','.join(['1'] * WIDE)}) q[2];", (2,), (1.0,) * WIDE),
    (f"opaque g {NAMES}; gate w {NAMES} {{ g {','.join(reversed(NAMES.split(',')))}; }} "
     f"w {QUBITS};", tuple(reversed(range(WIDE))), None),
    # Many small definitions after a wide one each start a scope of their own.
    (f"opaque g {NAMES}; " + "".join(f"gate d{i} a {{ }} " for i in range(100_000))
     + "opaque h a; h q[7];", (7,), None),
], ids=["opaque", "parameters", "definition", "definitions-after"])
def test_wide_gates_take_linear_time(text, target, values):
    # Quadratic checks of names and qubits would take hours here.
    (gate,) = gates(qasm2.loads(f"qreg q[{WIDE}];\n{text}"))
    assert (gate[1], gate[3]) == (target, values)


@pytest.mark.parametrize("text, message, column", [
    (f"opaque g {NAMES},a0;", "'a0' is named twice", 11 + len(NAMES)),
    (f"opaque g {NAMES}; g {QUBITS.replace(f'q[{WIDE - 1}]', 'q[0]')};",
     "'g' is applied to a qubit twice", 12 + len(NAMES)),
    (f"opaque g {NAMES}; gate w {NAMES} {{ g {NAMES.replace('a1,', 'a0,', 1)}; }}",
     "'g' is applied to a qubit twice", 2 * len(NAMES) + 22),
], ids=["name", "call", "body"])
def test_wide_gates_are_still_checked(text, message, column):
    error = parse_error(f"qreg q[{WIDE}];\n{text}")
    assert message in str(error) and (error.line, error.column) == (2, column)


def test_deep_nesting_does_not_use_the_stack():
    depth = 1_000_000
    (value,) = one(f"rz({'(' * depth}0.5{')' * depth}) q[0];")[3]
    assert value == 0.5
    assert one(f"rz({'-' * depth}0.5) q[0];")[3] == (0.5,)
    expected = 0.5
    for _ in range(1000):
        expected = math.sin(expected)
    assert one(f"rz({'sin(' * 1000}0.5{')' * 1000}) q[0];")[3] == (expected,)


def test_long_chain_of_definitions():
    lines = ["gate g0 a { x a; }"] + [f"gate g{i} a {{ g{i - 1} a; }}" for i in range(1, 20000)]
    assert gates(qasm2.loads(program("\n".join(lines) + "\ng19999 q[0];"))) == [
        ("X", (0,), (), None, False, False)]


def test_unclosed_parenthesis_at_depth():
    error = parse_error(program("rz(" + "(" * 100000 + "1) q[0];"))
    assert "expected ')' or an operator" in str(error)


def test_a_large_input_is_refused_before_it_is_read(tmp_path):
    path = tmp_path / "large.qasm"
    with open(path, "wb") as file:
        file.truncate(1 << 30)  # 1 GiB, sparse
    with pytest.raises(QASM2ParseError, match="is 1073741824 bytes: more than the input limit "
                                              "of 268435456 bytes"):
        qasm2.load(path)


def test_a_large_text_is_refused():
    text = "//" + " " * (256 << 20)
    with pytest.raises(QASM2ParseError, match="the input is 268435458 bytes: more than the "
                                              "input limit of 268435456 bytes"):
        qasm2.loads(text)


# ---- Files and includes -----------------------------------------------------------------------

def test_load_and_dump(tmp_path):
    path = tmp_path / "circuit.qasm"
    path.write_text(program("h q[0]; cx q[0], q[1];"))
    circuit = qasm2.load(path)
    qasm2.dump(circuit, tmp_path / "out.qasm")
    assert (tmp_path / "out.qasm").read_text() == qasm2.dumps(circuit)
    assert gates(qasm2.load(str(tmp_path / "out.qasm"))) == gates(circuit)


def not_utf8(folder):
    return os.fsdecode(os.fsencode(folder) + b"/\xff")  # with surrogate escapes


def symlink_loop(folder):
    (folder / "loop").symlink_to(folder / "loop")
    return folder / "loop"


def below_a_file(folder):
    (folder / "file").write_text("")
    return folder / "file" / "child.qasm"


@pytest.mark.parametrize("form", [lambda p: p, str, os.fsencode], ids=["path", "str", "bytes"])
@pytest.mark.parametrize("make", [
    lambda folder: folder / "missing.qasm",
    lambda folder: folder,
    below_a_file,
    symlink_loop,
    lambda folder: folder / ("n" * 300),
    not_utf8,
], ids=["missing", "folder", "below-a-file", "link-loop", "name-too-long", "not-utf8"])
def test_a_file_that_cannot_be_opened_raises_what_open_does(tmp_path, make, form):
    path = form(make(tmp_path))
    with pytest.raises(OSError) as expected:
        open(path).close()
    with pytest.raises(OSError) as raised:
        qasm2.load(path)
    got, want = raised.value, expected.value
    assert (type(got), got.errno, got.strerror, got.filename, str(got)) == (
        type(want), want.errno, want.strerror, want.filename, str(want))


def test_load_refuses_what_is_no_regular_file(tmp_path):
    os.mkfifo(tmp_path / "fifo")  # opening it for reading would wait for a writer
    for path in (tmp_path / "fifo", "/dev/zero"):
        with pytest.raises(QASM2ParseError, match="is not a regular file") as raised:
            qasm2.load(path)
        assert raised.value.line is None


def test_dump_refused_writes_nothing(tmp_path):
    path = tmp_path / "out.qasm"
    path.write_text("kept")
    with pytest.raises(QASM2ExportError):
        qasm2.dump(ct.gates_to_circuit_data([("RZX", [0], [], None, False)], 1), path)
    assert path.read_text() == "kept"


def test_failed_dump_leaves_the_file_that_was_there(tmp_path):
    result = run_python(CHILDREN / "failed_dump.py", tmp_path / "out.qasm")
    assert result.stdout.splitlines() == ["OSError 27", "True ['out.qasm']"], result.stderr[-2000:]


@pytest.mark.parametrize("load", [
    lambda good: qasm2.load(good + "\0.txt"),
    lambda good: qasm2.load(os.fsencode(good) + b"\0/../../etc/passwd"),
    lambda good: qasm2.loads('include "x.inc";', include_path=[good + "\0"]),
    lambda good: qasm2.load(good, include_path=[good + "\0"]),
], ids=["load", "load-bytes", "include_path", "load-include_path"])
def test_a_path_with_a_nul_is_refused_as_open_does(tmp_path, load):
    good = str(tmp_path / "good.qasm")
    with open(good, "w") as file:
        file.write("qreg q[1];\nU(0,0,0) q[0];\n")
    with pytest.raises(ValueError, match="embedded null byte") as raised:
        load(good)
    assert isinstance(raised.value, QASM2ParseError) and raised.value.line is None


def test_a_path_that_is_no_utf8_is_read_as_open_does(tmp_path):
    folder = os.fsencode(tmp_path) + b"/\xfe"
    os.mkdir(folder)
    with open(folder + b"/\xff.qasm", "w") as file:
        file.write('include "a.inc";\nqreg q[1];\nzz q[0];\n')
    with open(folder + b"/a.inc", "w") as file:
        file.write("opaque zz a;\n")
    path = os.fsdecode(folder + b"/\xff.qasm")  # with surrogate escapes, as os.listdir gives it
    for named in (path, os.fsencode(path)):
        circuit = qasm2.load(named, include_path=[os.fsdecode(folder)])
        assert gates(circuit) == [("zz", (0,), (), None, False, False)]
    # A message shows the bytes that are no UTF-8 escaped.
    os.mkfifo(folder + b"/fifo\xff")
    with pytest.raises(QASM2ParseError, match=r"'.*/\\xfe/fifo\\xff' is not a regular file$"):
        qasm2.load(os.fsdecode(folder + b"/fifo\xff"))


def test_include_path(tmp_path):
    (tmp_path / "lib").mkdir()
    (tmp_path / "lib" / "mine.inc").write_text("gate twice a { x a; x a; }\n")
    (tmp_path / "lib" / "outer.inc").write_text('include "mine.inc";\ngate more a { twice a; }')
    text = HEADER + 'include "outer.inc";\nqreg q[1]; more q[0];'
    assert len(qasm2.loads(text, include_path=[tmp_path / "elsewhere", tmp_path / "lib"]).gates) == 2
    assert "not found in the include path" in str(parse_error(text, include_path=[tmp_path]))


@pytest.mark.parametrize("name", ["../lib/mine.inc", "/etc/passwd", ""])
def test_include_stays_inside_the_include_path(tmp_path, name):
    error = parse_error(f'include "{name}";', include_path=[tmp_path])
    assert "only a relative path inside the include path is allowed" in str(error)


@pytest.fixture
def linked_folders(tmp_path):
    """An include folder `lib` whose links lead inside it, into a second include folder
    `more`, and outside both."""
    for folder in ("lib", "more", "outside"):
        (tmp_path / folder).mkdir()
    (tmp_path / "lib" / "mine.inc").write_text("opaque mine a;\n")
    (tmp_path / "more" / "theirs.inc").write_text("opaque theirs a;\n")
    (tmp_path / "outside" / "secret.inc").write_text("secret_token_from_outside\n")
    links = {"same.inc": "mine.inc", "other.inc": "../more/theirs.inc",
             "escape.inc": "../outside/secret.inc", "absolute.inc": tmp_path / "outside/secret.inc",
             "folder": "../outside"}
    for link, target in links.items():
        (tmp_path / "lib" / link).symlink_to(target)
    return [tmp_path / "lib", tmp_path / "more"]


@pytest.mark.parametrize("name, gate", [("same.inc", "mine"), ("other.inc", "theirs")])
def test_include_follows_links_inside_the_include_path(linked_folders, name, gate):
    text = f'include "{name}";\nqreg q[1];\n{gate} q[0];'
    assert [g.name for g in qasm2.loads(text, include_path=linked_folders).gates] == [gate]


@pytest.mark.parametrize("name", ["escape.inc", "absolute.inc", "folder/secret.inc"])
def test_include_refuses_links_that_lead_outside(linked_folders, name):
    error = parse_error(f'include "{name}";', include_path=linked_folders)
    assert str(error) == (f"line 1, column 1: include '{name}': a link that leads outside the "
                          "include path is not followed")


def test_include_errors_name_the_file(tmp_path):
    (tmp_path / "bad.inc").write_text("gate g a {\n  h a;\n}\n")
    error = parse_error('include "bad.inc";', include_path=[tmp_path])
    assert str(error).startswith("bad.inc: line 2, column 3: 'h' is not defined")
    (tmp_path / "b\x01\u202e'.inc").write_text("h a;")
    error = parse_error('include "b\x01\u202e\'.inc";', include_path=[tmp_path])
    assert str(error).startswith(r"b\x01\xe2\x80\xae\'.inc: line 1, column 1: 'h' is not")


def test_include_cycle(tmp_path):
    (tmp_path / "self.inc").write_text('include "self.inc";')
    assert "includes nest more than 32 deep" in str(
        parse_error('include "self.inc";', include_path=[tmp_path]))


def test_include_path_must_be_a_list(tmp_path):
    with pytest.raises(TypeError, match="include_path must be a list of folders"):
        qasm2.loads("", include_path=str(tmp_path))


# ---- Writing ----------------------------------------------------------------------------------

def test_dumps_form():
    circuit = ct.gates_to_circuit_data([
        ("H", [0], [], None, False), ("CX", [2], [0], None, False),
        ("RZ", [1], [], [0.1], True), ("U3", [0], [], [1.0, -0.0, 1e-300], True),
        ("S", [1], [], None, False, True), ("zap", [2, 0], [], [2.5], True),
        ("tick", [1], [], None, False),
    ], 3)
    assert qasm2.dumps(circuit) == (
        'OPENQASM 2.0;\ninclude "qelib1.inc";\n'
        "opaque zap(p0) q0,q1;\nopaque tick q0;\n"
        "qreg q[3];\n"
        "h q[0];\ncx q[0],q[2];\nrz(0.1) q[1];\nu3(1.0,-0.0,1.0e-300) q[0];\nsdg q[1];\n"
        "zap(2.5) q[2],q[0];\ntick q[1];\n")


def test_empty_circuit():
    assert qasm2.dumps(ct.gates_to_circuit_data([], 0)) == HEADER
    assert qasm2.loads(qasm2.dumps(ct.gates_to_circuit_data([], 0))).num_qubits == 0


@given(st.floats(allow_nan=False, allow_infinity=False))
def test_floats_round_trip_exactly(value):
    circuit = ct.gates_to_circuit_data([("RZ", [0], [], [value], True)], 1)
    text = qasm2.dumps(circuit)
    (back,) = qasm2.loads(text).gates
    assert struct.pack("<d", back.param.value) == struct.pack("<d", value)
    written = text.splitlines()[-1][len("rz("):-len(") q[0];")]
    # No longer than Python's repr, itself the shortest digits that read back, with a '.'.
    shortest = repr(value) if "." in repr(value) else repr(value).replace("e", ".0e")
    assert "." in written and len(written) <= len(shortest)


def test_fields_the_format_does_not_carry_are_dropped():
    circuit = ct.gates_to_circuit_data([("RX", [0], [], [0.5], True)], 1)
    circuit.gates[0].matrix = [1, 0, 0, 1]
    circuit.gates[0].param.name = "theta"
    back = qasm2.loads(qasm2.dumps(circuit))
    assert (back.gates[0].matrix, back.gates[0].param.name) == ([], "")


@pytest.mark.parametrize("gate, num_qubits, message", [
    (("RZX", [0, 1], [], [0.5], True), 2, "gate 0 ('RZX'): the name is no OpenQASM 2 identifier"),
    (("my gate", [0], [], None, False), 1, "the name is no OpenQASM 2 identifier"),
    (("", [0], [], None, False), 1, "gate 0 (''): the name is no OpenQASM 2 identifier"),
    (("measure", [0], [], None, False), 1, "the name means something else in OpenQASM 2"),
    (("cx", [0], [], None, False), 1, "the name means something else in OpenQASM 2"),
    (("q", [0], [], None, False), 1, "the name means something else in OpenQASM 2"),
    (("delay", [0], [], [1.0], True), 1, "the name means something else in OpenQASM 2"),
    (("RX", [0], [], [0.1, 0.2], True), 1,
     "gate 0 ('RX'): a batch of 2 values: OpenQASM 2 holds one value per parameter"),
    (("U3", [0], [], [0.1], True), 1, "1 values, but 'u3' takes 3"),
    (("RX", [0], [], None, False), 1, "the rotation flag is not set, but 'rx' takes 1 parameters"),
    (("H", [0], [], [0.5], True), 1, "the rotation flag is set, but 'h' takes no parameters"),
    (("H", [0], [], None, False, True), 1,
     "gate 0 ('H'): dagger is set, and OpenQASM 2 has no inverse of this gate"),
    (("CX", [1], [0], None, False, False, "0"), 2,
     "gate 0 ('CX'): control_states '0' has no OpenQASM 2 form"),
    (("CX", [1, 2], [0], None, False), 3, "1 controls and 2 targets, but 'cx' has 1 and 1"),
    (("H", [3], [], None, False), 3, "qubit 3 is past the circuit's 3 qubits"),
    (("SWAP", [1, 1], [], None, False), 3, "qubit 1 is used twice"),
    # Wider gates are checked another way, with the same answer: the first qubit in order that
    # is past the circuit or used before.
    (("zap", [*range(9), 4], [], None, False), 10, "gate 0 ('zap'): qubit 4 is used twice"),
    (("zap", [*range(9), 7, 5], [], None, False), 10, "qubit 7 is used twice"),
    (("zap", [*range(5), 12, *range(5, 9), 3], [], None, False), 10,
     "qubit 12 is past the circuit's 10 qubits"),
    (("zap", [*range(9), 2, 12], [], None, False), 10, "qubit 2 is used twice"),
    (("zap", [*range(9), 12, 12], [], None, False), 10, "qubit 12 is past the circuit's 10"),
    (("zap", [1], [0], None, False), 3, "an opaque gate has no controls, and this one has 1"),
    (("zap", [], [], None, False), 3, "a gate needs at least one qubit"),
    (("RZ", [0], [], [math.inf], True), 1, "the value inf has no OpenQASM 2 form"),
    (("RZ", [0], [], [math.nan], True), 1, "the value nan has no OpenQASM 2 form"),
])
def test_export_errors(gate, num_qubits, message):
    assert message in export_error([gate], num_qubits)


@pytest.mark.parametrize("name, shown", [
    (b"\xff", r"'\xff'"),
    ("a\x00b", r"'a\x00b'"),
    (b"a\x00\xc3", r"'a\x00\xc3'"),
    ("it's\\", r"'it\'s\\'"),
    ("tab\tline\n\r\x7f", r"'tab\tline\n\r\x7f'"),
    ("\u202eab\x85\ufeff", r"'\xe2\x80\xaeab\xc2\x85\xef\xbb\xbf'"),
    ("ψ θ", "'ψ θ'"),
])
def test_export_errors_quote_user_text_escaped(name, shown):
    assert export_error([(name, [0], [], None, False)], 1) == (
        f"gate 0 ({shown}): the name is no OpenQASM 2 identifier (a lower-case letter, then "
        "letters, digits or '_')")
    assert export_error([("CX", [1], [0], None, False, False, name)], 2) == (
        f"gate 0 ('CX'): control_states {shown} has no OpenQASM 2 form")


def first_bad_qubit(qubits, num_qubits):
    seen = set()
    for qubit in qubits:
        if qubit >= num_qubits:
            return f"qubit {qubit} is past the circuit's {num_qubits} qubits"
        if qubit in seen:
            return f"qubit {qubit} is used twice"
        seen.add(qubit)
    return None


@given(st.lists(st.integers(0, 24), min_size=1, max_size=40), st.integers(1, 24))
def test_qubits_are_checked_in_order_at_any_width(qubits, num_qubits):
    circuit = ct.gates_to_circuit_data([("zap", qubits, [], None, False)], num_qubits)
    expected = first_bad_qubit(qubits, num_qubits)
    if expected is None:
        assert gates(qasm2.loads(qasm2.dumps(circuit))) == gates(circuit)
    else:
        with pytest.raises(QASM2ExportError) as raised:
            qasm2.dumps(circuit)
        assert str(raised.value) == f"gate 0 ('zap'): {expected}"


@pytest.mark.parametrize("last", [None, 0], ids=["distinct", "repeated"])
def test_a_wide_gate_is_written_in_n_log_n_time(last):
    # Comparing each qubit with every earlier one would take some ten minutes here.
    width = 2 * WIDE
    qubits = range(width) if last is None else [*range(width - 1), last]
    circuit = ct.gates_to_circuit_data([("zap", qubits, [], None, False)], width)
    if last is None:
        (gate,) = qasm2.loads(qasm2.dumps(circuit)).gates
        assert gate.target == list(qubits)
    else:
        with pytest.raises(QASM2ExportError, match=r"^gate 0 \('zap'\): qubit 0 is used twice$"):
            qasm2.dumps(circuit)


@pytest.mark.parametrize("name", ["phase", "cphase"])
def test_stdgates_names_are_opaque_gates_in_openqasm_2(name):
    circuit = ct.gates_to_circuit_data([(name, [0], [], [0.5], True)], 1)
    assert gates(qasm2.loads(qasm2.dumps(circuit))) == [(name, (0,), (), (0.5,), True, False)]


def test_export_errors_of_opaque_gates():
    assert "gate 1 ('zap'): an earlier gate of this name has 0 parameters and 1 qubits" in \
        export_error([("zap", [0], [], None, False), ("zap", [0], [], [1.0], True)])
    circuit = ct.gates_to_circuit_data([("zap", [0], [], [], True)], 1)
    circuit.bind_parameters_cpp([[1.0]])
    with pytest.raises(QASM2ExportError, match="a list of 1 values reads back as a single value"):
        qasm2.dumps(circuit)


def test_a_bound_batch_is_refused():
    circuit = qasm2.loads(program("rx(0.5) q[0];"))
    circuit.bind_parameters_cpp([[0.1, 0.2, 0.3]])
    with pytest.raises(QASM2ExportError, match="gate 0 \\('RX'\\): a batch of 3 values"):
        qasm2.dumps(circuit)


def test_a_bound_list_of_one_set_of_values_is_written():
    circuit = qasm2.loads(program("rx(0.5) q[0]; u3(1, 2, 3) q[1];"))
    circuit.bind_parameters_cpp([[0.7], [0.1, 0.2, 0.3]])
    assert gates(qasm2.loads(qasm2.dumps(circuit))) == [
        ("RX", (0,), (), (0.7,), True, False), ("U3", (1,), (), (0.1, 0.2, 0.3), True, False)]


def test_dumps_takes_a_circuit():
    with pytest.raises(TypeError):
        qasm2.dumps("OPENQASM 2.0;")


# ---- Round trips ------------------------------------------------------------------------------

identifiers = st.from_regex(r"\A[a-z][a-zA-Z0-9_]{0,6}\Z").filter(
    lambda n: n not in {"if", "pi", "sin", "cos", "tan", "exp", "ln", "sqrt", "qreg", "creg",
                        "gate", "opaque", "barrier", "measure", "reset", "include", "delay",
                        "q"})
values = st.floats(allow_nan=False, allow_infinity=False)


@st.composite
def writable_circuits(draw):
    num_qubits = draw(st.integers(5, 8))
    qubits = st.lists(st.integers(0, num_qubits - 1), min_size=5, max_size=5, unique=True)
    rows = [(m[1][0], len(m[1][2]), len(m[1][1]), len(m[1][3] or ()), m[1][5]) for m in MAPPING]
    arities = {}
    tuples = []
    for _ in range(draw(st.integers(0, 20))):
        picked = draw(qubits)
        if draw(st.booleans()):
            name, num_ctrl, num_target, num_params, dagger = draw(st.sampled_from(rows))
            if name == "ID":
                num_params = 0
        else:
            name = draw(identifiers)
            if name in {m[0].split("(")[0].split()[0] for m in MAPPING} | {"u0", "U", "CX"}:
                continue
            num_params, num_target = arities.setdefault(
                name, (draw(st.sampled_from([0, 2, 3])), draw(st.integers(1, 3))))
            num_ctrl, dagger = 0, False
        params = draw(st.lists(values, min_size=num_params, max_size=num_params))
        tuples.append((name, picked[num_ctrl:num_ctrl + num_target], picked[:num_ctrl],
                       params or None, num_params > 0, dagger))
    if draw(st.booleans()):  # a single parameter is one float
        tuples.append(("RZ", [0], [], [draw(values)], True))
    return ct.gates_to_circuit_data(tuples, num_qubits)


@given(writable_circuits())
def test_round_trip(circuit):
    back = qasm2.loads(qasm2.dumps(circuit))
    assert back.num_qubits == circuit.num_qubits
    assert repr(gates(back)) == repr(gates(circuit))  # repr: -0.0 and 0.0 differ


# ---- Fuzzing ----------------------------------------------------------------------------------

TOKENS = ["OPENQASM 2.0;", 'include "qelib1.inc";', "qreg", "creg", "gate", "opaque",
          "barrier", "measure", "reset", "if", "->", "==", "q", "c", "a", "b", "g", "x", "h",
          "cx", "rz", "u3", "U", "CX", "pi", "sin", "(", ")", "[", "]", "{", "}", ",", ";",
          "+", "-", "*", "/", "^", "0", "1", "2", "4294967296", "1e400", ".5", "//", "\n",
          "\r\n", " ", "\x00", "\xff", "θ", '"', "$", "delay"]


@given(st.lists(st.sampled_from(TOKENS), max_size=60), st.booleans())
def test_fuzz_token_soup(tokens, skip):
    text = " ".join(tokens)
    for data in (text, text.encode("utf-8", "surrogatepass"),
                 text.encode("latin-1", "replace")):
        try:
            circuit = qasm2.loads(data, skip_non_unitary=skip)
        except QASM2ParseError as error:
            assert error.line is None or (error.line >= 1 and error.column >= 1)
            continue
        try:
            again = qasm2.loads(qasm2.dumps(circuit))
        except QASM2ExportError:
            continue
        assert repr(gates(again)) == repr(gates(circuit))


PROLOGUE = HEADER + "qreg q[3]; qreg r[2]; creg c[2];\ngate g(t) a, b { rz(t) a; cx a, b; }\n"
STATEMENTS = ["h q;", "cx q[0], r[1];", "g(pi/2) q[1], q[2];", "rz(-(1+2)*3^2/4) r;",
              "cx q, r;", "measure q[0] -> c[0];", "if (c == 1) h q[1];", "u2(0, 1) q[2];",
              "swap r[0], r[1];", "barrier q, r;", "c4x q[0], q[1], q[2], r[0], r[1];"]


@given(st.lists(st.sampled_from(STATEMENTS), max_size=12), st.data())
def test_fuzz_mutated_programs(statements, data):
    text = bytearray((PROLOGUE + "\n".join(statements)).encode())
    for _ in range(data.draw(st.integers(0, 3))):
        if text:
            at = data.draw(st.integers(0, len(text) - 1))
            text[at] = data.draw(st.integers(0, 255))
    try:
        qasm2.loads(bytes(text), skip_non_unitary=data.draw(st.booleans()))
    except QASM2ParseError as error:
        assert str(error)
