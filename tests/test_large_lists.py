"""Gate lists of 32 MiB or more (about 300,000 instructions of 112 bytes) live in storage that
is kept for the next large list once they are freed. A list still in use, by its circuit or by
a stale view, must never be handed out again."""

import pytest

import circuitcore.types as ct

LARGE = 320_000  # 35.8 MB: above the 32 MiB from which a freed list is kept


def large_gates(name, count=LARGE):
    return [(name, [3], [], [0.5], True)] * count


def holds(circuit, name, count=LARGE):
    """Every instruction still has the name the circuit was built with (each circuit here has
    its own), and its rotation values: nothing else wrote into its storage."""
    return ct.count_gate_cpp(circuit, name) == ct.count_parameters_cpp(circuit) == count


def test_rebuilt_large_circuits_keep_their_own_contents():
    first = ct.gates_to_circuit_data(large_gates("RX"), 8)
    del first  # its storage is kept for reuse
    second = ct.gates_to_circuit_data(large_gates("RY"), 8)
    third = ct.gates_to_circuit_data(large_gates("RZ"), 8)
    assert holds(second, "RY") and holds(third, "RZ")


def test_stale_view_keeps_its_large_list_while_new_ones_are_built():
    circuit = ct.gates_to_circuit_data(large_gates("RX"), 8)
    view = circuit.gates[123]
    circuit.gates = ct.gates_to_circuit_data(large_gates("RY"), 8).gates
    built = [ct.gates_to_circuit_data(large_gates("RZ"), 8) for _ in range(2)]
    assert (view.name, view.target, view.param.value) == ("RX", [3], 0.5)
    view.name = "H"
    assert holds(circuit, "RY") and all(holds(c, "RZ") for c in built)
    del view  # the retired list is freed, and kept
    again = ct.gates_to_circuit_data(large_gates("CRX"), 8)
    assert holds(again, "CRX") and holds(circuit, "RY")


# The spare is kept for a request that needs at least half of it, and freed for any other.
@pytest.mark.parametrize("first, second", [(2 * LARGE + 1000, LARGE), (LARGE, 2 * LARGE)],
                         ids=["spare more than twice the request", "spare too small"])
def test_a_spare_that_does_not_fit_is_not_used(first, second):
    kept = ct.gates_to_circuit_data(large_gates("RX"), 8)
    del kept
    spare_maker = ct.gates_to_circuit_data(large_gates("RY", first), 8)
    del spare_maker
    built = ct.gates_to_circuit_data(large_gates("RZ", second), 8)
    again = ct.gates_to_circuit_data(large_gates("CRX", first), 8)
    assert holds(built, "RZ", second) and holds(again, "CRX", first)
