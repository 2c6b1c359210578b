"""What hostile Python code, with no ctypes, must not get past: objects without a record,
one-shot arguments drained by overload resolution, memory running out while views are made,
cycles through the bound tensor, hooks run by binding, and lengths no memory could hold."""

import gc
import os
import re
import subprocess
import sys
import weakref

import pytest
import torch

import circuitcore.types as ct

from helpers import CHILDREN, build, fixed, rot, run_python

CLASSES = [ct.Parameter, ct.ParameterVector, ct.CircuitInstruction, ct.CircuitData]
SANITIZED = bool(os.environ.get("CIRCUITCORE_SANITIZED"))


# --- objects made through __new__ --------------------------------------------------------


# Each way CPython reaches a record class's __new__, directly or through a subclass.
@pytest.mark.parametrize("cls", CLASSES, ids=lambda cls: cls.__name__)
@pytest.mark.parametrize("make, made", [
    (lambda cls: cls(), "{cls}"),
    (lambda cls: cls("x", 2), "{cls}"),
    (lambda cls: cls.__new__(cls), "{cls}"),
    (lambda cls: cls.__new__(cls, 1, key=2), "{cls}"),
    (lambda cls: type("Sub", (cls,), {})(), "Sub"),
    (lambda cls: (sub := type("Sub", (cls,), {})).__new__(sub), "Sub"),
], ids=["call", "call-with-arguments", "new", "new-with-arguments", "subclass-call",
        "subclass-new"])
def test_new_refuses_like_the_class(cls, make, made):
    name = made.format(cls=f"circuitcore.types.{cls.__name__}")
    with pytest.raises(TypeError, match=rf"^{re.escape(name)}: No constructor defined!$"):
        make(cls)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda cls: cls.__name__)
@pytest.mark.parametrize("base_new", [object.__new__, lambda cls: cls.__base__.__new__(cls)],
                         ids=["object", "pybind11-base"])
def test_base_new_is_refused(cls, base_new):
    with pytest.raises(TypeError, match=r"is not safe"):
        base_new(cls)


ATTRIBUTES = {
    ct.Parameter: ["name", "values", "value"],
    ct.ParameterVector: ["name", "number", "paras"],
    ct.CircuitInstruction: ["name", "matrix", "target", "ctrl", "param", "rotation", "dagger",
                            "control_states"],
    ct.CircuitData: ["num_qubits", "gates", "parameters"],
}


def refused_getter(cls):
    return (rf"^\(\): incompatible function arguments\. The following argument types are "
            rf"supported:\n    1\. \((self|arg0): circuitcore\.types\.{cls.__name__}\) -> ")


# Each attribute's getter is its own: each once with a record of another class as self.
@pytest.mark.parametrize("cls, attribute", [(cls, name) for cls, names in ATTRIBUTES.items()
                                            for name in names],
                         ids=lambda case: getattr(case, "__name__", case))
def test_getter_refuses_another_record_as_pybind11_does(cls, attribute):
    circuit = build(rot("RX", [0.5]))
    others = [obj for obj in (circuit, circuit.gates[0], circuit.gates[0].param,
                              circuit.parameters) if type(obj) is not cls]
    getter = vars(cls)[attribute].fget
    with pytest.raises(TypeError, match=refused_getter(cls)):
        getter(others[len(attribute) % len(others)])


@pytest.mark.parametrize("args", [(), ("a", "b")], ids=["no self", "two arguments"])
def test_getter_refuses_other_calls_as_pybind11_does(args):
    with pytest.raises(TypeError, match=refused_getter(ct.Parameter)):
        ct.Parameter.name.fget(*args)


def test_module_made_instances_still_work():
    circuit = build(rot("RX", [0.5]))
    gate = circuit.gates[0]
    gate.param = circuit.gates[0].param
    circuit.parameters = circuit.parameters
    assert gate.param.value == 0.5 and ct.count_parameters_cpp(circuit) == 1


# --- objects whose class is changed ----------------------------------------------------

VIEWS = {
    "circuit": lambda c: c,
    "gate view": lambda c: c.gates[0],
    "param view": lambda c: c.gates[0].param,
    "parameters view": lambda c: c.parameters,
    "paras view": lambda c: c.parameters.paras[0],
}


def subclass(cls):
    return type("Sub", (cls,), {"__slots__": ()})  # the same layout as cls


# One setter refuses for every class: each kind of object (an owner; views of a list element,
# of a record inside a record, of a group, of a group's element) once to its own class's
# subclass (one hidden from the table of live views) or to another record class (read as a
# record of the wrong kind), each target class once, each record class among the objects.
CLASS_ASSIGNMENTS = [
    ("circuit", ct.Parameter), ("circuit", subclass(ct.CircuitData)),
    ("gate view", ct.CircuitData), ("gate view", subclass(ct.CircuitInstruction)),
    ("param view", ct.CircuitInstruction), ("param view", subclass(ct.Parameter)),
    ("parameters view", subclass(ct.ParameterVector)), ("paras view", ct.ParameterVector),
]


@pytest.mark.parametrize("reference, new_class",
                         [(VIEWS[name], cls) for name, cls in CLASS_ASSIGNMENTS],
                         ids=[f"{name} to {cls.__name__}({cls.__mro__[1].__name__})"
                              for name, cls in CLASS_ASSIGNMENTS])
def test_class_assignment_is_refused(reference, new_class):
    # Every record class has the same layout, so CPython would allow the assignment: a
    # Parameter read as an instruction, or a view hidden from the table of live views.
    circuit = build(rot("RX", [0.5]))
    circuit.parameters.paras = [circuit.gates[0].param]
    obj = reference(circuit)
    cls = type(obj)
    message = rf"^circuitcore\.types\.{cls.__name__} objects do not support __class__ assignment$"
    with pytest.raises(TypeError, match=message):
        obj.__class__ = new_class
    assert obj.__class__ is cls and type(obj) is cls
    assert reference(circuit) is obj
    circuit.gates = []
    circuit.parameters.paras = []
    gc.collect()
    if isinstance(obj, ct.CircuitInstruction):
        assert (obj.name, obj.param.value) == ("RX", 0.5)


# --- one-shot iterables --------------------------------------------------------------------


def as_generator(items):
    return (item for item in items)


VALID_ONE_SHOT = [
    ("generator of lists", lambda: as_generator([[1.0, 2.0], [3.0]]), [[1.0, 2.0], [3.0]]),
    ("generator of floats", lambda: as_generator([0.25, 0.75]), [0.25, 0.75]),
    ("map to floats", lambda: map(float, [1, 2]), [1.0, 2.0]),
    ("map to lists", lambda: map(list, [(1.0,), (2.0, 3.0)]), [[1.0], [2.0, 3.0]]),
    ("zip", lambda: zip([1.0, 2.0], [3.0, 4.0]), [(1.0, 3.0), (2.0, 4.0)]),
    ("empty generator", lambda: as_generator([]), []),
    ("generator of generators", lambda: as_generator([as_generator([1.0]), as_generator([])]),
     [[1.0], []]),
]

INVALID_ONE_SHOT = [
    ("float and str", lambda: as_generator([1.0, "a"]), [1.0, "a"]),
    ("None", lambda: as_generator([None]), [None]),
    ("map to str", lambda: map(str, [1, 2]), ["1", "2"]),
    ("list then str", lambda: as_generator([[1.0], "a"]), [[1.0], "a"]),
]


def bound_circuit():
    circuit = build(rot("RX", [0.1]), fixed("H"), rot("RY", [0.2]))
    circuit.bind_parameters_cpp_tensor(torch.zeros(1, 4))
    return circuit


def state(circuit):
    return [g.param.values for g in circuit.gates], ct.infer_batch_size_cpp(circuit)


@pytest.mark.parametrize("make, elements", [case[1:] for case in VALID_ONE_SHOT],
                         ids=[case[0] for case in VALID_ONE_SHOT])
def test_one_shot_binds_what_a_list_binds(make, elements):
    from_list, from_one_shot = bound_circuit(), bound_circuit()
    from_list.bind_parameters_cpp(elements)
    from_one_shot.bind_parameters_cpp(make())
    assert state(from_one_shot) == state(from_list)


@pytest.mark.parametrize("make, elements", [case[1:] for case in INVALID_ONE_SHOT],
                         ids=[case[0] for case in INVALID_ONE_SHOT])
def test_invalid_one_shot_is_refused_as_a_list_is(make, elements):
    circuit = bound_circuit()
    before = state(circuit)
    with pytest.raises(TypeError) as from_list:
        circuit.bind_parameters_cpp(elements)
    with pytest.raises(TypeError) as from_one_shot:
        circuit.bind_parameters_cpp(make())
    signatures = str(from_list.value).split("Invoked with")[0]
    assert str(from_one_shot.value).split("Invoked with")[0] == signatures
    assert state(circuit) == before == ([0.1, [], 0.2], 4)


def test_one_shot_is_read_once():
    reads = []

    def counted():
        for batch in ([1.0], [2.0]):
            reads.append(batch)
            yield batch

    circuit = bound_circuit()
    circuit.bind_parameters_cpp(counted())
    assert reads == [[1.0], [2.0]]
    assert [g.param.values for g in circuit.gates] == [[1.0], [], [2.0]]


def test_error_while_reading_a_one_shot_propagates():
    def failing():
        yield 1.0
        raise LookupError("halfway")

    circuit = bound_circuit()
    with pytest.raises(LookupError, match="halfway"):
        circuit.bind_parameters_cpp(failing())
    assert state(circuit) == ([0.1, [], 0.2], 4)


def test_a_refused_one_shot_is_not_held():
    circuit = bound_circuit()
    elements = [object()]
    before = sys.getrefcount(elements[0])
    with pytest.raises(TypeError):
        circuit.bind_parameters_cpp(item for item in elements)
    after = sys.getrefcount(elements[0])  # outside the assert, whose rewriting holds values
    assert after == before


# --- memory running out while views are made ----------------------------------------------

@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer cannot run under RLIMIT_AS")
@pytest.mark.same_on_every_torch
@pytest.mark.parametrize("operation", ["gates", "paras", "param"])
def test_views_under_memory_exhaustion(operation):
    result = run_python(CHILDREN / "views_under_memory_limit.py", operation, 50_000, 250_000)
    assert result.returncode == 0, result.stderr[-2000:]
    # Both outcomes seen: the limit was moved through the operation.
    assert result.stdout.strip() == "['MemoryError', 'ok']", result.stdout


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer cannot run under RLIMIT_AS")
@pytest.mark.same_on_every_torch
@pytest.mark.parametrize("attribute", ["gates", "paras"])
def test_failed_list_write_leaves_the_circuit_as_it_was(attribute):
    # A fixed mmap threshold: every large list then needs new address space, which the limit
    # can refuse. glibc's sliding threshold would serve it from memory already freed. glibc
    # reads the setting at start-up: the child is a new interpreter.
    environment = {**os.environ, "MALLOC_MMAP_THRESHOLD_": "65536"}
    result = subprocess.run([sys.executable, CHILDREN / "failed_list_write.py", attribute,
                             "20000", "1000000"], capture_output=True, text=True, timeout=600,
                            env=environment)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip() == "['MemoryError', 'ok']", result.stdout


# --- cycles through the bound tensor -------------------------------------------------------


class Holder:
    pass


def plain_object():
    return Holder()


def tensor_object():
    return torch.zeros(1, 2)


CYCLES = {
    "circuit": lambda circuit: circuit,
    "gate view": lambda circuit: circuit.gates[0],
    "param view": lambda circuit: circuit.gates[0].param,
    "parameters view": lambda circuit: circuit.parameters,
    "paras view": lambda circuit: circuit.parameters.paras[0],
}


@pytest.mark.parametrize("make_holder", [plain_object, tensor_object])
@pytest.mark.parametrize("reference", CYCLES.values(), ids=CYCLES.keys())
def test_cycle_through_bound_tensor_is_collected(make_holder, reference):
    circuit = build(rot("RX", [0.5]))
    circuit.parameters.paras = [circuit.gates[0].param]
    holder = make_holder()
    holder.back = reference(circuit)
    circuit.bind_parameters_cpp_tensor(holder)
    circuit_ref, holder_ref = weakref.ref(circuit), weakref.ref(holder)
    del circuit, holder
    gc.collect()
    assert circuit_ref() is None and holder_ref() is None


def test_circuit_bound_to_itself_is_collected():
    circuit = build(rot("RX", [0.5]))
    circuit.bind_parameters_cpp_tensor(circuit)
    circuit_ref = weakref.ref(circuit)
    del circuit
    gc.collect()
    assert circuit_ref() is None


def test_cycle_held_from_outside_survives_collection():
    circuit = build(rot("RX", [0.5]))
    tensor = torch.zeros(1, 6)
    tensor.back = circuit
    circuit.bind_parameters_cpp_tensor(tensor)
    outside = circuit.gates[0]  # keeps the circuit, and so the cycle, reachable
    circuit_ref = weakref.ref(circuit)
    del circuit, tensor
    gc.collect()
    assert circuit_ref() is not None
    assert ct.infer_batch_size_cpp(circuit_ref()) == 6
    assert outside.param.value == 0.5


# --- hooks run by binding (deep recursion: tests/test_recursion.py) ------------------------


class CountsFloat:
    def __init__(self, calls, value=None):
        self.calls, self.value = calls, value

    def __float__(self):
        self.calls.append(1)
        if self.value is None:
            raise ValueError("no value")
        return self.value


@pytest.mark.parametrize("make", [
    lambda hook: [0.5, hook, None],
    lambda hook: (0.5, hook, "x"),
    lambda hook: [[0.5], [hook, None]],
    lambda hook: (x for x in [0.5, hook, "x"]),
], ids=["list", "tuple", "batches", "generator"])
@pytest.mark.parametrize("value", [None, 1.0], ids=["raises", "converts"])
def test_binding_runs_each_hook_as_often_as_pybind11s_conversion(mixed_rotations, make, value):
    # pybind11's own conversion of a list of floats, in a plain pybind11 setter (it runs a
    # failing __float__ twice, the second time through float()); binding must run the hook
    # no more often, since only one of the list overloads gets as far as the hook.
    reference = []
    try:
        mixed_rotations.gates[0].param.values = [0.5, CountsFloat(reference, value)]
    except RuntimeError:
        pass
    calls = []
    with pytest.raises(TypeError):
        mixed_rotations.bind_parameters_cpp(make(CountsFloat(calls, value)))
    assert reference and len(calls) == len(reference)


def test_nested_binds_do_not_multiply_hook_calls(mixed_rotations):
    # Each level runs its hook as often as one pybind11 conversion does (`per_conversion`),
    # so nested levels multiply only that.
    reference = []
    with pytest.raises(RuntimeError):
        mixed_rotations.gates[0].param.values = [CountsFloat(reference)]
    per_conversion = len(reference)
    calls = []

    class Nested:
        def __init__(self, depth):
            self.depth = depth

        def __float__(self):
            calls.append(self.depth)
            if self.depth < 4:
                with pytest.raises(TypeError) as info:
                    build(rot("RX", [0.0])).bind_parameters_cpp([0.1, Nested(self.depth + 1)])
                assert info.value.__notes__ == ["while binding element 1"]
            raise ValueError("not a number")

    with pytest.raises(TypeError) as info:
        mixed_rotations.bind_parameters_cpp([0.1, Nested(0)])
    assert info.value.__notes__ == ["while binding element 1"]
    assert [calls.count(depth) for depth in range(5)] == [
        per_conversion ** (depth + 1) for depth in range(5)]


# --- lengths no memory could hold ----------------------------------------------------------


class ClaimsLength:
    """A sequence whose __len__ claims far more items than it has."""

    def __init__(self, claimed):
        self.claimed = claimed

    def __len__(self):
        return self.claimed

    def __getitem__(self, index):
        if index >= 2:
            raise IndexError(index)
        return 1


@pytest.fixture
def one_rotation():
    return build(rot("RX", [0.5], target=(3,)))


ABSURD = {
    "values attribute": lambda c: setattr(c.gates[0].param, "values", ClaimsLength(2**61)),
    "values in a gate tuple": lambda c: ct.gates_to_circuit_data(
        [("RX", [0], [], ClaimsLength(2**61), True)], 1),
    "values binding": lambda c: c.bind_parameters_cpp(ClaimsLength(2**61)),
    "target attribute": lambda c: setattr(c.gates[0], "target", ClaimsLength(2**33)),
    "ctrl attribute": lambda c: setattr(c.gates[0], "ctrl", ClaimsLength(2**33)),
    "target in a gate tuple": lambda c: ct.gates_to_circuit_data(
        [("RX", ClaimsLength(2**33), [], [0.5], True)], 1),
    "matrix attribute": lambda c: setattr(c.gates[0], "matrix", ClaimsLength(2**61)),
    "gates attribute": lambda c: setattr(c, "gates", ClaimsLength(2**61)),
    "raw shape": lambda c: c.bind_parameters_cpp(1, ClaimsLength(2**61), 0),
}


@pytest.mark.parametrize("operation", ABSURD.values(), ids=ABSURD.keys())
def test_absurd_length_raises_memory_error_and_changes_nothing(one_rotation, operation):
    tensor = torch.zeros(1, 4)
    one_rotation.bind_parameters_cpp_tensor(tensor)
    with pytest.raises(MemoryError):
        operation(one_rotation)
    gate = one_rotation.gates[0]
    assert (gate.name, gate.target, gate.ctrl, gate.matrix, gate.param.values) == (
        "RX", [3], [], [], 0.5)
    assert ct.infer_batch_size_cpp(one_rotation) == 4
