"""Gate lists of 32 MiB or more (about 175,000 instructions) live in storage that is kept for
the next large list once they are freed. A list still in use, by its circuit or by a stale
view, must never be handed out again."""

import circuitcore.types as ct

LARGE = 200_000


def large_gates(name):
    return [(name, [3], [], [0.5], True)] * LARGE


def holds(circuit, name):
    """Every instruction still has the name the circuit was built with (each circuit here has
    its own), and its rotation values: nothing else wrote into its storage."""
    return ct.count_gate_cpp(circuit, name) == ct.count_parameters_cpp(circuit) == LARGE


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
