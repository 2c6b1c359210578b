"""Parameter plans: parameter names read as expressions, the inputs' order, binding by name,
by vector and by batch, the affine map, and what hostile input gets."""

import array
import collections
import copy
import io
import math
import pickle
import threading

import numpy as np
import pytest
import torch

import circuitcore
import circuitcore.types as ct

from helpers import build, fixed, rot

X, Y = 0.7, -1.3


def named(*gates, names, num_qubits=4):
    """A circuit of `gates` whose rotation gates take `names`, in order."""
    circuit = build(*gates, num_qubits=num_qubits)
    for gate, name in zip((g for g in circuit.gates if g.rotation), names, strict=True):
        gate.param.name = name
    return circuit


def one(text):
    return named(rot("RZ", [0.0]), names=[text])


def values(circuit):
    return [g.param.values for g in circuit.gates]


def with_paras(circuit, names):
    """`circuit` with a `parameters` group whose paras are named `names`."""
    holders = build(*[rot("RZ", [0.0])] * len(names))
    for gate, name in zip(holders.gates, names):
        gate.param.name = name
    circuit.parameters.paras = [g.param for g in holders.gates]
    return circuit


def same_bits(a, b):
    return math.copysign(1, a) == math.copysign(1, b) and (a == b or (a != a and b != b))


# ---- Expressions: value and affinity ----------------------------------------------------------

AFFINE = [
    # (text, value, (scale, offset)); x is X and y is Y
    ("x", X, (1.0, 0.0)),
    ("+x", X, (1.0, 0.0)),
    ("-x", -X, (-1.0, 0.0)),
    ("2*x", 2 * X, (2.0, 0.0)),
    ("x*2", X * 2, (2.0, 0.0)),
    ("x/2", X / 2, (0.5, 0.0)),
    ("x/3", X / 3, (1 / 3, 0.0)),
    ("x + pi/2", X + math.pi / 2, (1.0, math.pi / 2)),
    ("π/2 - x", math.pi / 2 - X, (-1.0, math.pi / 2)),
    ("0.5*(x - 1)", 0.5 * (X - 1), (0.5, -0.5)),
    ("(2*x + 1)*3", (2 * X + 1) * 3, (6.0, 3.0)),
    ("-(x - 2)/4", -(X - 2) / 4, (-0.25, 0.5)),
    ("x ^ 1", X, (1.0, 0.0)),
    ("2 ** 3 * x", 8 * X, (8.0, 0.0)),
    ("2^3 * x", 8 * X, (8.0, 0.0)),
    ("x + x", X + X, (2.0, 0.0)),
    ("x - x", X - X, (0.0, 0.0)),
    ("1e-3*x + 1E2", 1e-3 * X + 1e2, (1e-3, 100.0)),
    (".5*x", 0.5 * X, (0.5, 0.0)),
    ("2.*x", 2.0 * X, (2.0, 0.0)),
    ("sqrt(4)*x + ln(1)", math.sqrt(4) * X + math.log(1), (2.0, 0.0)),
    ("exp(0)*x", math.exp(0) * X, (1.0, 0.0)),
    ("sin(pi/2)*x - cos(0)", math.sin(math.pi / 2) * X - math.cos(0), (1.0, -1.0)),
    ("((((x))))", X, (1.0, 0.0)),
    ("  x\t", X, (1.0, 0.0)),
]
CONSTANT = [
    ("pi", math.pi),
    ("π/4", math.pi / 4),
    ("2^3^2", 2.0 ** 9),
    ("-2^2", -4.0),
    ("2^-1", 0.5),
    ("1 - 2 - 3", -4.0),
    ("8 / 4 / 2", 1.0),
    ("-0", -0.0),
    ("tan(1) * 2", math.tan(1) * 2),
]
OTHER = [
    ("sin(x)", math.sin(X)),
    ("x*x", X * X),
    ("x^2", X ** 2),
    ("x**2", X ** 2),
    ("1/x", 1 / X),
    ("cos(x)^2 + sin(x)^2", math.cos(X) ** 2 + math.sin(X) ** 2),
    ("x + y", X + Y),
    ("exp(x) * y", math.exp(X) * Y),
    ("ln(x + 1)", math.log(X + 1)),
    ("sqrt(x) - tan(y)", math.sqrt(X) - math.tan(Y)),
    ("2 ^ x", 2 ** X),
]


def bound_one(text):
    circuit = one(text)
    plan = circuitcore.parameter_plan(circuit)
    plan.bind(circuit, {name: {"x": X, "y": Y}[name] for name in plan.names})
    return circuit, plan


@pytest.mark.parametrize("text, value, form", AFFINE, ids=[c[0] for c in AFFINE])
def test_affine_expressions_bind_their_value_exactly(text, value, form):
    circuit, plan = bound_one(text)
    got = circuit.gates[0].param.values
    assert type(got) is float and same_bits(got, value)
    index, scale, offset = plan.affine()
    assert index.tolist() == [0] and plan.names == ("x",)
    assert scale.dtype == offset.dtype == torch.float64 and index.dtype == torch.int64
    assert scale.item() == pytest.approx(form[0], rel=1e-15, abs=0)
    assert offset.item() == pytest.approx(form[1], rel=1e-15, abs=1e-300)
    assert X * scale.item() + offset.item() == pytest.approx(value, rel=1e-15)


@pytest.mark.parametrize("text, value", CONSTANT, ids=[c[0] for c in CONSTANT])
def test_constant_expressions_bind_their_value_and_map_with_scale_zero(text, value):
    circuit, plan = bound_one(text)
    assert plan.names == ()
    assert same_bits(circuit.gates[0].param.values, value)
    index, scale, offset = plan.affine()
    assert (index.tolist(), scale.tolist()) == ([0], [0.0])
    assert same_bits(offset.item(), value)


@pytest.mark.parametrize("text, value", OTHER, ids=[c[0] for c in OTHER])
def test_other_expressions_bind_their_value_and_refuse_the_map(text, value):
    circuit, plan = bound_one(text)
    assert same_bits(circuit.gates[0].param.values, value)
    with pytest.raises(ValueError, match=r"^gate 0 \('RZ'\), parameter name .*, column 1: the "
                                         r"expression is not affine in one parameter"):
        plan.affine()


@pytest.mark.parametrize("text, x, value", [
    ("-x", 0.0, -0.0),
    ("x*0", -1.0, -0.0),
    ("x + 0", -0.0, 0.0),
    ("x - 0", -0.0, -0.0),
    ("2*x", -0.0, -0.0),
    ("x/3", -0.0, -0.0),
])
def test_the_sign_of_zero_is_the_expression_s(text, x, value):
    circuit = one(text)
    circuitcore.parameter_plan(circuit).bind(circuit, [x])
    assert same_bits(circuit.gates[0].param.values, value)


def test_a_gate_holds_one_expression_per_value():
    circuit = named(rot("U3", [0.0] * 3), rot("MYGATE", [0.0]), rot("RX", [1.0]),
                    names=["θ[0], 0, pi/2", "2*θ[0], γ_0, (θ[0] + 1) / 2", "γ_0"])
    plan = circuitcore.parameter_plan(circuit)
    assert plan.names == ("θ[0]", "γ_0") and plan.gates == (0, 1, 2)
    plan.bind(circuit, {"θ[0]": 0.25, "γ_0": 4.0})
    assert values(circuit) == [[0.25, 0.0, math.pi / 2], [0.5, 4.0, 0.625], 4.0]
    index, scale, offset = plan.affine()
    assert index.tolist() == [0, 0, 0, 0, 1, 0, 1]
    assert scale.tolist() == [1.0, 0.0, 0.0, 2.0, 1.0, 0.5, 1.0]
    assert offset.tolist() == [0.0, 0.0, math.pi / 2, 0.0, 0.0, 0.5, 0.0]


def test_the_affine_map_names_the_column_of_the_expression_that_is_not_affine():
    circuit = named(rot("RX", [0.0]), rot("U3", [0.0] * 3), names=["a", "a,  b, b*b"])
    with pytest.raises(ValueError) as error:
        circuitcore.parameter_plan(circuit).affine()
    assert str(error.value) == ("gate 1 ('U3'), parameter name 'a,  b, b*b', column 8: the "
                                "expression is not affine in one parameter (scale * parameter "
                                "+ offset)")


@pytest.mark.parametrize("gate, text, message", [
    ("RX", "a, b", "gate 0 ('RX'), parameter name 'a, b' holds 2 expressions where 'RX' takes 1"),
    ("U3", "a", "gate 0 ('U3'), parameter name 'a' holds 1 expression where 'U3' takes 3"),
    ("CU", "a, b, c", "gate 0 ('CU'), parameter name 'a, b, c' holds 3 expressions where 'CU' "
                      "takes 4"),
])
def test_a_gate_of_the_table_holds_as_many_expressions_as_its_arity(gate, text, message):
    circuit = named(rot(gate, [0.0]), names=[text])
    with pytest.raises(ValueError) as error:
        circuitcore.parameter_plan(circuit)
    assert str(error.value) == message


# ---- Texts that are no expression ---------------------------------------------------------

@pytest.mark.parametrize("text, column, message", [
    ("θ[0] +", 7, "expected an expression, found the end of the text"),
    ("2x", 2, "expected an operator, found 'x'"),
    ("x y", 3, "expected an operator, found 'y'"),
    ("θ[01]", 3, "the index '01' has a leading zero"),
    ("01 + x", 1, "the integer '01' has a leading zero"),
    ("θ[9223372036854775808]", 3, "the index '9223372036854775808' is past 2^63 - 1"),
    ("θ[99999999999999999999999]", 3, "the index '99999999999999999999999' is past 2^63 - 1"),
    ("θ[]", 3, "expected an index after '[', found ']'"),
    ("θ[3", 4, "expected ']' after the index, found the end of the text"),
    ("θ[-1]", 3, "expected an index after '[', found '-'"),
    ("θ [3]", 3, "unexpected character '['"),
    ("sin x", 5, "expected '(' after sin, found 'x'"),
    ("sqrt", 5, "expected '(' after sqrt, found the end of the text"),
    ("(x", 3, "expected ')' or an operator, found the end of the text"),
    ("(x y)", 4, "expected ')' or an operator, found 'y'"),
    ("x)", 2, "')' without a matching '('"),
    ("a,,b", 3, "expected an expression, found ','"),
    ("a,", 3, "expected an expression, found the end of the text"),
    (",a", 1, "expected an expression, found ','"),
    ("(a, b)", 3, "expected ')' or an operator, found ','"),
    ("x ** ** 2", 6, "expected an expression, found '**'"),
    ("x $", 3, "unexpected character '$'"),
    ("x → y", 3, "unexpected character '→'"),
    ("x × y", 3, "unexpected character '×'"),
    ("θ₀", 2, "unexpected character '₀'"),
    ("x\x01", 2, "unexpected control character 0x01"),
    ("x\x00", 2, "unexpected control character 0x00"),
    ("x\x7f", 2, "unexpected control character 0x7F"),
    ("   ", 4, "expected an expression, found the end of the text"),
    (".", 1, "unexpected character '.'"),
    ("1.5.2", 4, "expected an operator, found '.2'"),
])
def test_a_name_that_is_no_expression_is_refused_naming_gate_and_column(text, column, message):
    circuit = named(rot("RX", [0.0]), rot("RZ", [0.0]), names=["a", text])
    with pytest.raises(ValueError) as error:
        circuitcore.parameter_plan(circuit)
    shown = "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)
    assert str(error.value) == f"gate 1 ('RZ'), parameter name '{shown}', column {column}: {message}"


def test_a_name_that_is_not_utf8_is_refused():
    circuit = build(rot("RZ", [0.0]))
    circuit.gates[0].param.name = b"x + \xff"
    with pytest.raises(ValueError) as error:
        circuitcore.parameter_plan(circuit)
    assert str(error.value) == r"gate 0 ('RZ'), parameter name 'x + \xff', column 5: invalid UTF-8"


@pytest.mark.parametrize("text", ["θ[9223372036854775807]", "γ_0", "_", "Ω1", "ªµº", "日本",
                                  "x1_y2[0]", "𝜃[12]", "é"])
def test_names_of_letters_digits_and_an_index_are_one_input_each(text):
    circuit = one(text)
    plan = circuitcore.parameter_plan(circuit)
    assert plan.names == (text,)
    plan.bind(circuit, {text: 1.5})
    assert circuit.gates[0].param.values == 1.5


# ---- The inputs and their order -------------------------------------------------------------

def test_inputs_are_named_in_order_of_first_use_never_alphabetically():
    circuit = named(rot("RX", [0.0]), fixed("H"), rot("RY", [0.0]), rot("RZ", [0.0]),
                    rot("RX", [0.0]), names=["θ[10]", "θ[2]", "θ[10] + θ[1]", "b * θ[2]"])
    assert circuitcore.parameter_plan(circuit).names == ("θ[10]", "θ[2]", "θ[1]", "b")


def test_inputs_are_the_paras_names_in_their_order_when_there_are_any():
    circuit = with_paras(named(rot("RX", [0.0]), rot("RY", [0.0]), names=["θ[1]", "2*θ[0]"]),
                         ["unused", "θ[0]", "θ[1]"])
    plan = circuitcore.parameter_plan(circuit)
    assert plan.names == ("unused", "θ[0]", "θ[1]")
    plan.bind(circuit, [9.0, 1.0, 2.0])
    assert values(circuit) == [2.0, 2.0]


@pytest.mark.parametrize("paras, message", [
    (["a", "b", "a"], "parameters.paras[2] has the name 'a', which an earlier one has"),
    (["a", "b + 1"], "parameters.paras[1] has the name 'b + 1', which is no parameter name"),
    (["a", ""], "parameters.paras[1] has the name '', which is no parameter name"),
    (["pi"], "parameters.paras[0] has the name 'pi', which is no parameter name"),
    (["sin"], "parameters.paras[0] has the name 'sin', which is no parameter name"),
    (["θ[01]"], "parameters.paras[0] has the name 'θ[01]', which is no parameter name"),
    (["c"], "gate 0 ('RX'), parameter name 'a + b', column 1: 'a' is not one of the circuit's "
            "parameters (parameters.paras)"),
    (["a"], "gate 0 ('RX'), parameter name 'a + b', column 5: 'b' is not one of the circuit's "
            "parameters (parameters.paras)"),
])
def test_paras_that_cannot_be_the_inputs_are_refused(paras, message):
    circuit = with_paras(named(rot("RX", [0.0]), names=["a + b"]), paras)
    with pytest.raises(ValueError) as error:
        circuitcore.parameter_plan(circuit)
    assert str(error.value) == message


def test_the_number_of_names_is_not_count_parameters():
    circuit = named(rot("U3", [0.0] * 3), rot("RX", [0.0]), rot("RY", [0.0]),
                    names=["a, a, b", "2*b", ""])
    assert len(circuitcore.parameter_plan(circuit).names) == 2
    assert ct.count_parameters_cpp(circuit) == 5


def test_names_are_one_tuple_of_strs():
    plan = circuitcore.parameter_plan(one("a + b"))
    assert plan.names is plan.names and all(type(n) is str for n in plan.names)


def test_gates_without_a_name_or_rotation_have_no_free_parameter():
    circuit = named(rot("RX", [0.5]), rot("RY", [0.25]), names=["", "a"])
    plan = circuitcore.parameter_plan(circuit)
    assert plan.names == ("a",) and plan.gates == (1,)
    plan.bind(circuit, [3.0])
    assert values(circuit) == [0.5, 3.0]
    circuit = build(rot("RX", [0.5]), fixed("H"))
    circuit.gates[1].param.name = "not a rotation: never read +"
    assert circuitcore.parameter_plan(circuit).names == ()


# ---- Binding ---------------------------------------------------------------------------------

class Names(collections.abc.Mapping):
    def __init__(self, items):
        self.items = dict(items)

    def __getitem__(self, key):
        return self.items[key]

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)


class Number:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


NAMES = ("a", "θ[1]", "b")
SET = [0.5, -1.25, 3.0]  # exact in float16 too
INTS = [1.0, 2.0, 3.0]

KINDS = {
    "dict": (lambda: dict(zip(NAMES, SET)), SET),
    "dict in another order": (lambda: dict(reversed(list(zip(NAMES, SET)))), SET),
    "dict of new strs": (lambda: {"".join(n): v for n, v in zip(NAMES, SET)}, SET),
    "dict of ints and __float__": (lambda: {"a": Number(0.5), "θ[1]": -1.25, "b": 3}, SET),
    "dict subclass": (lambda: type("D", (dict,), {})(zip(NAMES, SET)), SET),
    "Mapping": (lambda: Names(zip(NAMES, SET)), SET),
    "list": (lambda: list(SET), SET),
    "tuple": (lambda: tuple(SET), SET),
    "generator": (lambda: (v for v in SET), SET),
    "list of ints and __float__": (lambda: [Number(0.5), -1.25, 3], SET),
    "numpy float64": (lambda: np.array(SET), SET),
    "numpy float32": (lambda: np.array(SET, dtype=np.float32), SET),
    "numpy float16": (lambda: np.array(SET, dtype=np.float16), SET),
    "numpy int64, strided": (lambda: np.array([1, 0, 2, 0, 3])[::2], INTS),
    "numpy reversed": (lambda: np.array(SET[::-1])[::-1], SET),
    "numpy unaligned": (lambda: np.frombuffer(b"\0" + np.array(SET).tobytes(), np.float64,
                                              offset=1), SET),
    "array.array": (lambda: array.array("d", SET), SET),
    "tensor float64": (lambda: torch.tensor(SET, dtype=torch.float64), SET),
    "tensor float32": (lambda: torch.tensor(SET), SET),
    "tensor bfloat16": (lambda: torch.tensor(SET, dtype=torch.bfloat16), SET),
    "tensor int": (lambda: torch.tensor([1, 2, 3]), INTS),
    "tensor strided": (lambda: torch.tensor([0.5, 9.0, -1.25, 9.0, 3.0])[::2], SET),
    "tensor requiring grad": (lambda: torch.tensor(SET, requires_grad=True), SET),
    "nn.Parameter": (lambda: torch.nn.Parameter(torch.tensor(SET)), SET),
    "negated view": (lambda: torch.tensor([-v for v in SET], dtype=torch.float64)._neg_view(),
                     SET),
}


@pytest.mark.parametrize("kind", KINDS)
def test_one_set_binds_from_a_mapping_a_sequence_an_array_or_a_tensor(kind):
    circuit = named(rot("RX", [0.0]), fixed("H"), rot("U3", [0.0] * 3), rot("RZ", [0.0]),
                    names=["a", "θ[1], 2*a, b", "b"])
    plan = circuitcore.parameter_plan(circuit)
    assert plan.names == NAMES
    make, (a, t, b) = KINDS[kind]
    plan.bind(circuit, make())
    assert values(circuit) == [a, [], [t, 2 * a, b], b]
    assert type(circuit.gates[0].param.values) is float


def test_the_one_call_bind_takes_a_mapping():
    circuit = named(rot("RX", [0.0]), rot("RY", [0.0]), names=["a", "a + b"])
    circuitcore.bind(circuit, {"b": 2.0, "a": 1.0})
    assert values(circuit) == [1.0, 3.0]
    with pytest.raises(TypeError, match="^bind takes a mapping of names to numbers, not list; "
                                        "for values in the order of plan.names, use "
                                        r"parameter_plan\(circuit\).bind$"):
        circuitcore.bind(circuit, [1.0, 2.0])
    assert values(circuit) == [1.0, 3.0]


def batch_circuit():
    """Named gates of one and of three values, an unknown gate of two, and gates without a
    name: one of each arity's holding, and one holding fewer values than its arity."""
    circuit = named(rot("RX", [0.0]), fixed("H"), rot("U3", [0.0] * 3), rot("MYGATE", [0.0]),
                    rot("RZ", [0.25]), rot("U3", [1.0, 2.0, 3.0]), rot("U2", [7.0]),
                    names=["a", "b, 2*a, pi", "a + b, a", "", "", ""])
    return circuit


@pytest.mark.parametrize("sets", [1, 2, 3, 5])
@pytest.mark.parametrize("source", ["tensor", "numpy", "numpy float32", "transposed tensor"])
def test_a_batch_gives_each_gate_its_sets_one_after_another(sets, source):
    circuit = batch_circuit()
    plan = circuitcore.parameter_plan(circuit)
    theta = np.arange(1.0, 1.0 + 2 * sets).reshape(sets, 2)
    table = {"tensor": torch.from_numpy(theta), "numpy": theta,
             "numpy float32": theta.astype(np.float32),
             "transposed tensor": torch.from_numpy(theta.T.copy()).T}[source]
    plan.bind(circuit, table)
    a, b = theta[:, 0].tolist(), theta[:, 1].tolist()
    expected = [
        a,
        [],
        [v for s in range(sets) for v in (b[s], 2 * a[s], math.pi)],
        [v for s in range(sets) for v in (a[s] + b[s], a[s])],
        [0.25] * sets,
        [1.0, 2.0, 3.0] * sets,
        7.0,  # fewer values than U2's two: left as it is
    ]
    assert values(circuit) == expected
    # The list overload's layout, and its batch size.
    twin = batch_circuit()
    twin.bind_parameters_cpp([e for e in expected[:-1] if e != []])
    assert values(twin) == expected
    assert ct.infer_batch_size_cpp(circuit) == ct.infer_batch_size_cpp(twin) == (
        sets if sets > 1 else 0)


def test_a_batch_over_lists_of_any_length_gives_what_a_fresh_circuit_gets():
    theta = np.arange(1.0, 7.0).reshape(3, 2)
    fresh = batch_circuit()
    plan = circuitcore.parameter_plan(fresh)
    plan.bind(fresh, theta)
    circuit = batch_circuit()
    plan.bind(circuit, np.zeros((3, 2)))
    # Lists of the batch's length, written in place, beside a list too short and a float.
    circuit.gates[0].param.values = [9.0]
    circuit.gates[3].param.values = 4.0
    plan.bind(circuit, theta)
    assert values(circuit) == values(fresh)
    plan.bind(circuit, theta[::-1])
    plan.bind(fresh, theta[::-1].copy())
    assert values(circuit) == values(fresh)


def test_one_set_after_a_batch_gives_floats_and_a_batch_of_none_empty_lists():
    circuit = batch_circuit()
    plan = circuitcore.parameter_plan(circuit)
    plan.bind(circuit, np.ones((4, 2)))
    plan.bind(circuit, [5.0, 6.0])
    assert values(circuit)[:4] == [5.0, [], [6.0, 10.0, math.pi], [11.0, 5.0]]
    assert values(circuit)[4:] == [[0.25] * 4, [1.0, 2.0, 3.0] * 4, 7.0]  # left as they were
    plan.bind(circuit, np.zeros((0, 2)))
    assert values(circuit) == [[], [], [], [], [], [], 7.0]


def test_binding_clears_the_binding_state_and_keeps_names():
    circuit = batch_circuit()
    circuit.bind_parameters_cpp_tensor(torch.zeros(1, 48))
    assert ct.infer_batch_size_cpp(circuit) == 16
    circuitcore.parameter_plan(circuit).bind(circuit, [1.0, 2.0])
    assert ct.infer_batch_size_cpp(circuit) == 0
    assert circuit.gates[2].param.name == "b, 2*a, pi"


def test_positional_binding_still_binds_by_position():
    circuit = batch_circuit()
    circuit.bind_parameters_cpp([1.0, 2.0])
    assert values(circuit)[:3] == [1.0, [], 2.0]


# ---- Errors, and the circuit unchanged ------------------------------------------------------

def bound_batch():
    """A batch circuit bound to a tensor: an error must leave the values and the bound tensor."""
    circuit = batch_circuit()
    circuitcore.parameter_plan(circuit).bind(circuit, np.ones((2, 2)))
    circuit.bind_parameters_cpp_tensor(torch.zeros(1, 48))
    return circuit


def assert_unchanged(circuit):
    fresh = bound_batch()
    assert values(circuit) == values(fresh)
    assert ct.infer_batch_size_cpp(circuit) == 16


@pytest.mark.parametrize("given, error, message", [
    ({"a": 1.0}, ValueError, "no value for 'b': the mapping must hold every name of the plan "
                             r"\(plan.names\)"),
    ({"a": 1.0, "b": 2.0, "c": 3.0}, ValueError, r"'c' is not a name of the plan \(plan.names\)"),
    ({"a": 1.0, "b": 2.0, 3: 3.0}, ValueError, r"3 is not a name of the plan \(plan.names\)"),
    ({"a": 1.0, "b": "2"}, TypeError, "must be real number, not str"),
    ([1.0], ValueError, r"expected 2 values, one per name of the plan \(plan.names\), not 1"),
    ([1.0, 2.0, 3.0], ValueError, "expected 2 values, one per name of the plan"),
    (np.zeros((3, 4)), ValueError, r"expected a table of shape \(sets, 2\), a column one per "
                                   r"name of the plan \(plan.names\), not \(3, 4\)"),
    (torch.zeros(3, 3), ValueError, r"expected a table of shape \(sets, 2\)"),
    (np.zeros((1, 2, 2)), ValueError, r"values must be 1-D \(one set of 2\) or 2-D \(sets, 2\), "
                                      "not 3-D"),
    (torch.zeros(()), ValueError, "values must be 1-D"),
    (np.float64(1.0), ValueError, "values must be 1-D"),
    (torch.zeros(2, dtype=torch.complex64), ValueError, "the tensor must hold real numbers"),
    ([1.0, "2"], TypeError, r"values\[1\] is not a number"),
    ([[1.0, 2.0]], TypeError, r"values\[0\] is not a number"),
    ("ab", TypeError, "values must be a mapping of names to numbers, or numbers in the order "
                      "of plan.names, not str"),
    ({1.0, 2.0}, TypeError, "not set"),
    (b"ab", TypeError, "not bytes"),
    (3.0, TypeError, "values must be a mapping of names to numbers, a sequence of numbers, an "
                     "array or a tensor, not float"),
    (None, TypeError, "not NoneType"),
])
def test_wrong_values_raise_and_leave_the_circuit(given, error, message):
    circuit = bound_batch()
    plan = circuitcore.parameter_plan(circuit)
    with pytest.raises(error, match=message):
        plan.bind(circuit, given)
    assert_unchanged(circuit)


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
@pytest.mark.parametrize("form", ["dict", "list", "numpy", "tensor", "float32 tensor", "batch"])
def test_values_that_are_not_finite_are_refused_naming_the_input(bad, form):
    circuit = bound_batch()
    plan = circuitcore.parameter_plan(circuit)
    given = {"dict": {"a": 1.0, "b": bad}, "list": [1.0, bad], "numpy": np.array([1.0, bad]),
             "tensor": torch.tensor([1.0, bad], dtype=torch.float64),
             "float32 tensor": torch.tensor([1.0, bad]),
             "batch": np.array([[1.0, 2.0], [3.0, 4.0], [5.0, bad]])}[form]
    where = " in set 2" if form == "batch" else ""
    with pytest.raises(ValueError) as error:
        plan.bind(circuit, given)
    assert str(error.value) == f"the value of 'b'{where} is {bad}: values must be finite"
    assert_unchanged(circuit)


@pytest.mark.parametrize("text, good, bad, message", [
    # `good` is fine for the expression; None: every value faults
    ("ln(b)", 1.0, 0.0, "ln of a number that is not positive"),
    ("ln(b)", 1.0, -1.0, "ln of a number that is not positive"),
    ("ln(b - b + 1e400 - 1e400)", None, 1.0, "ln of a number that is not positive"),
    ("sqrt(b - 2)", 3.0, 1.0, "sqrt of a negative number or NaN"),
    ("1/b", 1.0, 0.0, "division by zero"),
    ("b/(b - b)", None, 1.0, "division by zero"),
    ("exp(b)", 1.0, 1000.0, r"the result is not finite \(inf\)"),
    ("b*1e308*10", 1e-300, 1.0, r"the result is not finite \(inf\)"),
    ("2*b", 1.0, 1e308, r"the result is not finite \(inf\)"),
    ("b + 1e308", 1.0, 1e308, r"the result is not finite \(inf\)"),
    ("(b - 1) ^ 0.5", 2.0, 0.0, r"the result is not finite \(nan\)"),
    ("1e400*b", None, 1.0, r"the result is not finite \(inf\)"),
    ("1e400 - 1e400", None, 1.0, r"the result is not finite \(nan\)"),
])
@pytest.mark.parametrize("batch", [False, True])
def test_values_without_a_finite_result_are_refused_naming_the_gate(text, good, bad, message,
                                                                    batch):
    circuit = bound_batch()
    circuit.gates[6].param.name = f"a, {text}"
    circuit.gates[6].param.values = [7.0, 7.0]
    plan = circuitcore.parameter_plan(circuit)
    first = bad if good is None else good
    given = np.array([[0.5, first], [0.5, bad]]) if batch else {"a": 0.5, "b": bad}
    where = "" if not batch else ", set 0" if good is None else ", set 1"
    with pytest.raises(ValueError, match=rf"^gate 6 \('U2'\), parameter name 'a, .*', column 4"
                                         rf"{where}: {message}$"):
        plan.bind(circuit, given)
    circuit.gates[6].param.name = ""
    circuit.gates[6].param.values = 7.0
    assert_unchanged(circuit)


# ---- The fit check ---------------------------------------------------------------------------

def test_a_plan_binds_any_circuit_with_the_same_rotation_gates_and_names():
    plan = circuitcore.parameter_plan(batch_circuit())
    other = batch_circuit()
    other.gates[1].target = [3]
    other.gates[0].param.values = [9.0, 9.0]
    plan.bind(other, [1.0, 2.0])
    assert values(other)[:3] == [1.0, [], [2.0, 2.0, math.pi]]
    saved = io.BytesIO()
    circuitcore.save(other, saved)
    loaded = circuitcore.load(io.BytesIO(saved.getvalue()))
    assert circuitcore.parameter_plan(loaded).names == plan.names
    plan.bind(loaded, [3.0, 4.0])
    assert values(loaded)[0] == 3.0


def change_name(c):
    c.gates[2].param.name = "b, 2*a, pi/2"


def change_gate(c):
    c.gates[0].name = "RY"


def add_rotation(c):
    c.gates[1].rotation = True


def drop_rotation(c):
    c.gates[4].rotation = False


def add_gate(c):
    c.gates = c.gates + [c.gates[1]]


def drop_gate(c):
    c.gates = c.gates[:-1]


@pytest.mark.parametrize("change, how", [
    (change_name, "gate 2 has the parameter name 'b, 2*a, pi/2', the plan's 'b, 2*a, pi'"),
    (change_gate, "gate 0 is 'RY', the plan's 'RX'"),
    (add_rotation, "gate 1 is a rotation gate, the plan's is not"),
    (drop_rotation, "gate 4 is not a rotation gate, the plan's is"),
    (add_gate, "it has 8 gates, the plan's 7"),
    (drop_gate, "it has 6 gates, the plan's 7"),
])
# A batch of as many sets as the lists hold: they would be written in place.
@pytest.mark.parametrize("given", [[1.0, 2.0], np.ones((2, 2))], ids=["one set", "batch"])
def test_a_circuit_that_does_not_fit_the_plan_is_refused_and_left(change, how, given):
    plan = circuitcore.parameter_plan(batch_circuit())
    circuit = bound_batch()
    change(circuit)
    before = values(circuit)
    with pytest.raises(ValueError) as error:
        plan.bind(circuit, given)
    assert str(error.value) == f"the circuit does not match the plan: {how}"
    assert values(circuit) == before and ct.infer_batch_size_cpp(circuit) == 16


# ---- The map to differentiate through -------------------------------------------------------

def su2(num_qubits, reps, texts):
    """An efficient_su2-style ansatz: RY and RZ layers and a CX chain; the rotation gates take
    `texts` (formatted with their input's number) in turn."""
    gates, count = [], 0
    for _ in range(reps + 1):
        for kind in ("RY", "RZ"):
            for q in range(num_qubits):
                gates.append((kind, [q], [], [0.0], True))
                count += 1
        gates.extend(("CX", [q + 1], [q], None, False) for q in range(num_qubits - 1))
    names = [texts[i % len(texts)].format(i=i) for i in range(count)]
    return named(*gates, names=names, num_qubits=num_qubits)


def energy(circuit, angles):
    """sum_q <Z_q> of the circuit's state from |0...0>, each rotation gate at the next column of
    `angles` (a (sets, gates) tensor): a small statevector simulator."""
    n = circuit.num_qubits
    sets = angles.shape[0]
    state = torch.zeros(sets, *([2] * n), dtype=torch.complex128)
    state[(slice(None),) + (0,) * n] = 1.0
    column = 0
    for gate in circuit.gates:
        if gate.name == "CX":
            (c,), (t,) = gate.ctrl, gate.target
            flipped = state.clone()
            one_c = [slice(None)] * (n + 1)
            one_c[1 + c] = 1
            flipped[tuple(one_c)] = state[tuple(one_c)].flip(1 + t - (1 if t > c else 0))
            state = flipped
            continue
        theta = angles[:, column].to(torch.complex128)
        column += 1
        cos, sin = torch.cos(theta / 2), torch.sin(theta / 2)
        if gate.name == "RY":
            m = torch.stack([torch.stack([cos, -sin], -1), torch.stack([sin, cos], -1)], -2)
        else:
            m = torch.stack([torch.stack([cos - 1j * sin, 0 * cos], -1),
                             torch.stack([0 * cos, cos + 1j * sin], -1)], -2)
        (q,) = gate.target
        state = torch.movedim(torch.einsum("bij,b...j->b...i", m,
                                           torch.movedim(state, 1 + q, -1)), -1, 1 + q)
    probabilities = state.abs() ** 2
    total = 0
    for q in range(n):
        z = probabilities.sum(dim=[d for d in range(1, n + 1) if d != 1 + q])
        total = total + z[:, 0] - z[:, 1]
    return total


def test_the_gradient_through_the_affine_map_matches_finite_differences():
    circuit = su2(3, 2, ["θ[{i}]", "2*θ[{i}]", "θ[{i}]/2 + pi/4", "-θ[{i}]",
                         "0.5*(θ[{i}] - 1)", "pi/3"])
    plan = circuitcore.parameter_plan(circuit)
    index, scale, offset = plan.affine()
    assert len(plan.gates) == len(index) == sum(g.rotation for g in circuit.gates)
    generator = torch.Generator().manual_seed(5)
    theta = torch.rand(2, len(plan.names), dtype=torch.float64, generator=generator,
                       requires_grad=True)
    angles = theta[:, index] * scale + offset
    energy(circuit, angles).sum().backward()

    def bound_energy(row):
        plan.bind(circuit, row)
        bound = torch.tensor([[circuit.gates[g].param.values for g in plan.gates]],
                             dtype=torch.float64)
        return energy(circuit, bound).item()

    h = 1e-6
    for s in range(2):
        row = theta[s].detach().numpy()
        plan.bind(circuit, row)
        assert [circuit.gates[g].param.values for g in plan.gates] == pytest.approx(
            angles[s].tolist(), rel=1e-15, abs=1e-15)
        for i in range(len(plan.names)):
            up, down = row.copy(), row.copy()
            up[i] += h
            down[i] -= h
            difference = (bound_energy(up) - bound_energy(down)) / (2 * h)
            assert theta.grad[s, i].item() == pytest.approx(difference, abs=1e-6)
    assert theta.grad.abs().sum() > 0.1


# ---- Hostile input ---------------------------------------------------------------------------

def in_small_stack(operation):
    """Runs `operation` on a thread of 256 KiB of stack, where recursion as deep as the
    inputs below would overflow it; returns what it returns or raises what it raises."""
    outcome = {}

    def run():
        try:
            outcome["value"] = operation()
        except BaseException as error:  # handed to the test's thread
            outcome["error"] = error

    previous = threading.stack_size(256 * 1024)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


@pytest.mark.parametrize("text, value", [
    ("(" * 200_000 + "x" + ")" * 200_000, X),
    ("-" * 200_001 + "x", -X),
    ("sin(" * 50_000 + "x" + ")" * 50_000, None),
    ("x" + "^1" * 100_000, X),
    ("x" + "+x" * 300_000, None),
])
def test_deep_nesting_costs_no_stack(text, value):
    def make_and_bind():
        circuit = one(text)
        plan = circuitcore.parameter_plan(circuit)
        plan.bind(circuit, [X])
        return circuit.gates[0].param.values, plan

    got, plan = in_small_stack(make_and_bind)
    if value is not None:
        assert got == value
        in_small_stack(plan.affine)
    elif text.startswith("x+"):
        expected = X
        for _ in range(300_000):
            expected += X
        assert got == expected
    else:
        expected = X
        for _ in range(50_000):
            expected = math.sin(expected)
        assert got == expected


def test_a_name_of_a_megabyte_is_one_input_and_a_fault_in_one_is_named_briefly():
    long = "a" * 1_000_000
    circuit = named(rot("RX", [0.0]), rot("RY", [0.0]), names=[long, f"2*{long}"])
    plan = circuitcore.parameter_plan(circuit)
    assert plan.names == (long,)
    plan.bind(circuit, {long: 1.5})
    assert values(circuit) == [1.5, 3.0]
    circuit.gates[1].param.name = long + " +"
    with pytest.raises(ValueError) as error:
        circuitcore.parameter_plan(circuit)
    assert str(error.value) == (f"gate 1 ('RY'), parameter name '{'a' * 40}'..., column 1000003: "
                                "expected an expression, found the end of the text")
    with pytest.raises(ValueError) as error:
        plan.bind(circuit, {"b": 1.0})
    assert len(str(error.value)) < 200


def test_a_million_distinct_names():
    count = 1_000_000
    circuit = ct.gates_to_circuit_data([("RZ", [0], [], [0.0], True)] * count, 1)
    columns = circuitcore.to_columns(circuit)
    texts = [f"θ[{i}]".encode() for i in range(count)]
    columns["param_name_offsets"] = torch.tensor(np.cumsum([0] + [len(t) for t in texts]),
                                                 dtype=torch.int32)
    columns["param_name_data"] = torch.frombuffer(bytearray(b"".join(texts)), dtype=torch.uint8)
    circuit = circuitcore.from_columns(columns)
    plan = circuitcore.parameter_plan(circuit)
    assert len(plan.names) == count and plan.names[-1] == f"θ[{count - 1}]"
    plan.bind(circuit, dict(zip(plan.names, range(count))))
    assert [circuit.gates[i].param.values for i in (0, 1, count - 1)] == [0.0, 1.0, count - 1]
    plan.bind(circuit, np.arange(float(count))[::-1].copy())
    assert circuit.gates[0].param.values == count - 1


class Hooked(collections.abc.Mapping):
    """A mapping whose look-ups run `hook` once, at the look-up of `at`."""

    def __init__(self, items, hook, at="b"):
        self.items, self.hook, self.at = dict(items), hook, at

    def __getitem__(self, key):
        if key == self.at and self.hook is not None:
            hook, self.hook = self.hook, None
            hook()
        return self.items[key]

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)


def test_a_mapping_that_changes_the_circuit_while_read_is_refused_before_any_write():
    circuit = bound_batch()
    plan = circuitcore.parameter_plan(circuit)

    def rename():
        circuit.gates[0].param.name = "other"

    with pytest.raises(ValueError, match="does not match the plan: gate 0 has the parameter "
                                         "name 'other'"):
        plan.bind(circuit, Hooked({"a": 1.0, "b": 2.0}, rename))
    assert values(circuit) == values(bound_batch())

    def replace_gates():
        circuit.gates = circuit.gates[:2]

    circuit.gates[0].param.name = "a"
    with pytest.raises(ValueError, match="does not match the plan: it has 2 gates"):
        plan.bind(circuit, Hooked({"a": 1.0, "b": 2.0}, replace_gates))


def test_a_mapping_that_binds_with_the_same_plan_while_read():
    circuit = batch_circuit()
    plan = circuitcore.parameter_plan(circuit)

    def bind_inside():
        plan.bind(circuit, np.full((3, 2), 9.0))

    plan.bind(circuit, Hooked({"a": 1.0, "b": 2.0}, bind_inside))
    assert values(circuit)[:4] == [1.0, [], [2.0, 2.0, math.pi], [3.0, 1.0]]
    plan.bind(circuit, np.ones((2, 2)))
    assert values(circuit)[0] == [1.0, 1.0]


class Failure(Exception):
    pass


def raise_failure():
    raise Failure


@pytest.mark.parametrize("mapping", [
    lambda: Hooked({"a": 1.0, "b": 2.0}, raise_failure),
    lambda: type("M", (Names,), {"__iter__": lambda self: raise_failure()})(
        {"a": 1.0, "b": 2.0, "c": 3.0}),
    lambda: type("M", (Names,), {"__len__": lambda self: raise_failure()})({"a": 1.0, "b": 2.0}),
    lambda: {"a": 1.0, "b": type("F", (), {"__float__": lambda self: raise_failure()})()},
    lambda: type("D", (dict,), {"__getitem__": lambda self, key: raise_failure()})(a=1, b=2),
])
def test_a_mapping_whose_hooks_raise_leaves_the_circuit(mapping):
    circuit = bound_batch()
    with pytest.raises(Failure):
        circuitcore.parameter_plan(circuit).bind(circuit, mapping())
    assert_unchanged(circuit)


def test_a_mapping_whose_length_lies_gets_no_unknown_name_past_its_look_ups():
    lying = type("M", (Names,), {"__len__": lambda self: 2})({"a": 1.0, "b": 2.0, "c": 3.0})
    circuit = batch_circuit()
    circuitcore.parameter_plan(circuit).bind(circuit, lying)
    assert values(circuit)[0] == 1.0


def test_a_tensor_subclass_is_read_as_the_tensor_it_holds_without_its_hooks():
    calls = []

    class Traced(torch.Tensor):
        @classmethod
        def __torch_function__(cls, func, types, args=(), kwargs=None):
            calls.append(func)
            raise Failure

    circuit = batch_circuit()
    plan = circuitcore.parameter_plan(circuit)
    plan.bind(circuit, torch.tensor([[1.0, 2.0], [3.0, 4.0]]).as_subclass(Traced))
    assert calls == [] and values(circuit)[0] == [1.0, 3.0]


def test_a_tensor_whose_values_python_computes_is_refused():
    class Wrapper(torch.Tensor):
        @staticmethod
        def __new__(cls, inner):
            return torch.Tensor._make_wrapper_subclass(cls, inner.shape, dtype=inner.dtype)

        @classmethod
        def __torch_dispatch__(cls, func, types, args=(), kwargs=None):
            raise Failure

    circuit = bound_batch()
    with pytest.raises(ValueError, match="^the tensor is a tensor subclass whose values Python "
                                         r"computes \(__torch_dispatch__\): pass a plain tensor$"):
        circuitcore.parameter_plan(circuit).bind(circuit, Wrapper(torch.zeros(2)))
    assert_unchanged(circuit)


def test_threads_binding_one_circuit_each_write_whole_sets():
    circuit = su2(4, 3, ["θ[{i}]"])
    plan = circuitcore.parameter_plan(circuit)
    width = len(plan.names)
    stop = threading.Event()
    seen, errors = [], []

    def binder(value):
        # A Mapping: its look-ups run Python code, where the other threads run.
        mapping = Names((name, value) for name in plan.names)
        try:
            while not stop.is_set():
                plan.bind(circuit, mapping)
                plan.bind(circuit, np.full((2, width), value))
        except BaseException as error:
            errors.append(error)

    def reader():
        while not stop.is_set():
            tuples = circuitcore.to_gate_tuples(circuit)
            seen.append({v for g in tuples if g[4] for v in g[3]})

    threads = [threading.Thread(target=binder, args=(v,)) for v in (1.0, 2.0)]
    threads.append(threading.Thread(target=reader))
    for thread in threads:
        thread.start()
    threading.Event().wait(1.0)
    stop.set()
    for thread in threads:
        thread.join()
    assert errors == [] and len(seen) > 10
    assert all(s in ({1.0}, {2.0}) for s in seen)


def test_a_finaliser_that_binds_during_the_write_finds_it_done_and_is_kept():
    circuit = batch_circuit()
    plan = circuitcore.parameter_plan(circuit)

    class Rebinds:
        def __del__(self):
            plan.bind(circuit, [8.0, 9.0])

    circuit.bind_parameters_cpp_tensor(Rebinds())
    plan.bind(circuit, [1.0, 2.0])
    assert values(circuit)[0] == 8.0 and circuit.gates[2].param.values[0] == 9.0


# ---- The plan object -------------------------------------------------------------------------

def test_a_plan_is_made_only_by_parameter_plan():
    plan = circuitcore.parameter_plan(one("a"))
    with pytest.raises(TypeError, match="No constructor defined!"):
        circuitcore.ParameterPlan()
    with pytest.raises(TypeError, match="No constructor defined!"):
        circuitcore.ParameterPlan.__new__(circuitcore.ParameterPlan)
    with pytest.raises(TypeError, match="objects do not support __class__ assignment"):
        plan.__class__ = ct.CircuitData
    for copier in (copy.copy, copy.deepcopy, pickle.dumps):
        with pytest.raises(TypeError):
            copier(plan)
    with pytest.raises(TypeError):
        circuitcore.parameter_plan(object())
    with pytest.raises(TypeError):
        plan.bind(object(), [1.0])
