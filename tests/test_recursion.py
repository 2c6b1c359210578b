"""Python hooks that call back into the package, level after level, end in RecursionError at
every entry point, never in a stack overflow. The entry points come from the modules
themselves (children/recursion_child.py), so one added later is tested without editing this
file."""

import pathlib
import tempfile

import pytest

import circuitcore
import circuitcore.types as ct

from children import recursion_child
from helpers import CHILDREN, build, rot, run_python

# Reaches no tensor path: `make test-install` leaves it out (the marker says why).
pytestmark = pytest.mark.same_on_every_torch

CHILD = pathlib.Path(recursion_child.__file__)
NO_LIMIT = 1_000_000


def run_child(stack, limit, *entries):
    """The child's outcome by entry point, and the whole result."""
    # In a folder of its own: a save that gets past the hooks writes where it is told.
    with tempfile.TemporaryDirectory() as folder:
        result = run_python(CHILD, stack, limit, *entries, cwd=folder)
    outcomes = dict(line.split(" -> ", 1) for line in result.stdout.splitlines() if " -> " in line)
    return outcomes, result


def ended_well(outcomes, result, entry):
    assert entry in outcomes, (
        f"the child stopped before or in {entry} (exit {result.returncode}):\n"
        f"{result.stdout[-1000:]}{result.stderr[-2000:]}")
    return outcomes[entry]


def recursion_error(outcome):
    return outcome.startswith("RecursionError: maximum recursion depth exceeded")


@pytest.fixture(scope="module")
def main_thread():
    # A limit high enough that only the module's guard, or a crash, ends a recursion that
    # passes through the module; it still bounds one that runs in Python alone.
    return run_child(0, 100_000)


@pytest.mark.parametrize("entry", list(recursion_child.entry_points()))
def test_every_entry_point_ends_deep_recursion_in_recursion_error(main_thread, entry):
    # "no hook ran": no argument of the call runs Python code (a record argument is refused
    # before pybind11 would ask it for a conduit), so nothing can recurse.
    outcome = ended_well(*main_thread, entry)
    assert recursion_error(outcome) or outcome == "no hook ran", outcome


def test_the_module_works_after_every_recursion(main_thread):
    outcomes, result = main_thread
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.splitlines()[-1] == "after: 1 0.25"


# One entry point per kind of guard: a function's (def_guarded), a setter's (the property's
# guarded fset), and the one gates_to_circuit_data opens again around each gate.
GUARD_KINDS = ["circuitcore.types.CircuitData.bind_parameters_cpp",
               "circuitcore.types.Parameter.values.__set__", "a hook in a gate"]


@pytest.mark.parametrize("stack, limit", [
    (256 << 10, NO_LIMIT),  # the stack branch, a quarter of the stack kept
    (1 << 20, NO_LIMIT),  # the same branch, where a 4 KiB page is little of the reserve
    (4 << 20, NO_LIMIT),  # the reserve at its cap of 1 MiB
    (0, 1000),  # Python's recursion limit branch, on the main thread
], ids=["256 KiB thread", "1 MiB thread", "4 MiB thread", "main thread, limit 1000"])
def test_every_kind_of_guard_holds_on_every_stack(stack, limit):
    outcomes, result = run_child(stack, limit, *GUARD_KINDS)
    for entry in GUARD_KINDS:
        assert recursion_error(ended_well(outcomes, result, entry)), (entry, outcomes[entry])
    assert result.stdout.splitlines()[-1] == "after: 1 0.25"


@pytest.mark.parametrize("route", ["setattr", "object.__setattr__", "the property's __set__"])
def test_every_route_to_a_setter_is_guarded(route):
    outcomes, result = run_child(4 << 20, NO_LIMIT, route)
    assert ended_well(outcomes, result, route) == (
        "RecursionError: maximum recursion depth exceeded while setting an attribute")


@pytest.mark.parametrize("entry", ["to_columns of a conduit", "save of a conduit",
                                   "circuitcore._interchange.from_columns"])
def test_the_snapshot_entry_points_are_guarded(entry):
    outcomes, result = run_child(1 << 20, NO_LIMIT, entry)
    outcome = ended_well(outcomes, result, entry)
    assert recursion_error(outcome) or outcome == "no hook ran", outcome


@pytest.mark.parametrize("entry", ["a plan binding a mapping", "bind of a mapping"])
def test_binding_a_mapping_by_name_is_guarded(entry):
    outcomes, result = run_child(1 << 20, NO_LIMIT, entry)
    assert recursion_error(ended_well(outcomes, result, entry)), outcomes[entry]


def test_a_call_refused_at_the_top_refuses_no_later_call():
    result = run_python(CHILDREN / "refused_at_the_top.py")
    assert result.stdout.splitlines() == [
        "maximum recursion depth exceeded while converting a circuit argument", "1"], result.stderr


class RecoversFromRecursion:
    """An __index__ that runs into the recursion guard, catches the RecursionError and goes on."""

    def __index__(self):
        def again():
            ct.gates_to_circuit_data([("H", [RecoversFromRecursion.Deeper()], [], None, False)], 1)
        try:
            again()
        except RecursionError:
            pass
        return 0

    class Deeper:
        def __index__(self):
            ct.gates_to_circuit_data([("H", [RecoversFromRecursion.Deeper()], [], None, False)], 1)
            return 0


def test_recovered_recursion_does_not_change_a_later_error():
    gates = [("H", [RecoversFromRecursion()], [], None, False), ("H", ["x"], [], None, False)]
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance") as info:
        ct.gates_to_circuit_data(gates, 1)
    assert info.value.__notes__ == ["while converting gate 1 (item 1, target)"]


class Forwards:
    """Not a record, but answers pybind11's conduit with a real circuit's raw pointer, which
    nothing keeps alive: a hook that runs later in the call may free that circuit."""

    def __init__(self, circuit):
        self.circuit, self.asked = circuit, 0

    def _pybind11_conduit_v1_(self, *args):
        self.asked += 1
        return self.circuit._pybind11_conduit_v1_(*args)


@pytest.mark.parametrize("call", [
    lambda fake: ct.count_gate_cpp(fake, "RX"),
    lambda fake: ct.CircuitData.bind_parameters_cpp(fake, [0.25]),
    lambda fake: ct.CircuitData.num_qubits.__set__(fake, 3),
    lambda fake: circuitcore.to_gate_tuples(fake),
    lambda fake: circuitcore.to_columns(fake),
], ids=["function", "method", "setter", "to_gate_tuples", "to_columns"])
def test_an_argument_reached_through_the_conduit_is_refused(call):
    circuit = build(rot("RX", [0.5]))
    fake = Forwards(circuit)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(fake)
    assert fake.asked == 0
    assert (circuit.num_qubits, circuit.gates[0].param.values) == (4, 0.5)
