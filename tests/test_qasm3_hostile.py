"""circuitcore.qasm3 given programs written to mislead or stall the reader."""

import pytest

import circuitcore
from circuitcore import qasm3
from circuitcore.qasm3 import QASM3ParseError

pytestmark = pytest.mark.same_on_every_torch

HEADER = 'OPENQASM 3.0;\ninclude "stdgates.inc";\n'
WITH_INPUT = HEADER + "input float th;\nqubit q;\n"


@pytest.mark.parametrize("text, message, line, column", [
    # 10^20 + 5 wraps round to 5 in 64 bits.
    (HEADER + "x $07766279631452241925;",
     "'$07766279631452241925' is past the last qubit, 4294967294", 3, 3),
    (HEADER + "x $18446744073709551621;",
     "'$18446744073709551621' is past the last qubit, 4294967294", 3, 3),
    (HEADER + "x $5;\nqubit[2] q;",
     "physical qubits and declared qubits in one program are not supported", 4, 10),
    (HEADER + "x $5;\nqreg r[2];",
     "physical qubits and declared qubits in one program are not supported", 4, 6),
    (WITH_INPUT + "rz(" + "sin(" * 70_000 + "th" + ")" * 70_000 + ") q;",
     "an expression that uses an input may take at most 65536 operations", 5, 1),
    (WITH_INPUT + "rz(th" + " - th" * 40_000 + ") q;",
     "an expression that uses an input may take at most 65536 operations", 5, 1),
])
def test_misleading_programs_are_refused(text, message, line, column):
    with pytest.raises(QASM3ParseError) as raised:
        qasm3.loads(text)
    assert str(raised.value) == f"line {line}, column {column}: {message}"


def test_an_expression_of_an_input_at_the_limit_is_read_and_binds():
    # 32768 inputs, 32767 sums and a sign: 65536 operations.
    circuit = qasm3.loads(WITH_INPUT + "rz(-th" + " + th" * 32_767 + ") q;")
    circuitcore.parameter_plan(circuit).bind(circuit, [1.0])
    assert circuit.gates[0].param.values == 32_766.0


@pytest.mark.parametrize("call", [
    "rx(th * 1e400) q;",
    "rx(-1e400 + th) q;",
    "u3(th, 1e400, 0) q;",
    "u3(th, 1e400 - 1e400, 0) q;",
    "gate g(a, b) x { rx(a * b) x; }\ng(1e400, th) q;",
    "gate g(a) x { rx(a * 1e400) x; }\ng(th) q;",
])
def test_a_number_that_is_not_finite_beside_an_input_is_refused(call):
    # Written into the parameter name it would read as an input of that name.
    text = HEADER + "input float th;\ninput float inf;\ninput float nan;\nqubit q;\n" + call
    with pytest.raises(QASM3ParseError, match="must be finite"):
        qasm3.loads(text)
