from __future__ import annotations
import circuitcore.types
import circuitcore.typing
def to_gate_tuples(arg0: circuitcore.types.CircuitData, /) -> list[circuitcore.typing.GateTuple]:
    """
    The circuit's instructions as gate tuples, the inverse of gates_to_circuit_data
    """
