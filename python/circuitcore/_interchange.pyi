from __future__ import annotations
import circuitcore.types
import circuitcore.typing
import typing
def circuit_from_columns(arg0: dict[str, typing.Any], /) -> circuitcore.types.CircuitData:
    """
    A circuit rebuilt from its columns, each a bytes-like object of its elements; every column
    is checked first.
    """
def column_buffers(arg0: circuitcore.types.CircuitData, /) -> dict[str, bytearray]:
    """
    The circuit's columns, each as a bytearray of its elements, by name.
    """
def to_gate_tuples(arg0: circuitcore.types.CircuitData, /) -> list[circuitcore.typing.GateTuple]:
    """
    The circuit's instructions as gate tuples, the inverse of `gates_to_circuit_data`
    (`circuitcore.to_gate_tuples`).
    """
COLUMNS: tuple = (('num_qubits', 'uint32'), ('name_offsets', 'int64'), ('name_data', 'uint8'), ('matrix_offsets', 'int64'), ('matrix_data', 'float64'), ('target_offsets', 'int64'), ('target_data', 'uint32'), ('ctrl_offsets', 'int64'), ('ctrl_data', 'uint32'), ('param_name_offsets', 'int64'), ('param_name_data', 'uint8'), ('param_values_offsets', 'int64'), ('param_values_data', 'float64'), ('param_values_is_list', 'bool'), ('rotation', 'bool'), ('dagger', 'bool'), ('control_states_offsets', 'int64'), ('control_states_data', 'uint8'), ('parameters_name', 'uint8'), ('parameters_number', 'int32'), ('paras_name_offsets', 'int64'), ('paras_name_data', 'uint8'), ('paras_values_offsets', 'int64'), ('paras_values_data', 'float64'), ('paras_values_is_list', 'bool'))
"""
The snapshot's columns in their order, as (name, dtype name) pairs.
"""
FORMAT_VERSION: int = 1
"""
The version of the snapshot format that this build writes and reads.
"""
