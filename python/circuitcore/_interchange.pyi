from __future__ import annotations
import circuitcore.types
import circuitcore.typing
import torch
import collections.abc
import typing
class ParameterPlan:
    """
    A circuit's parameter names compiled into the values each rotation gate takes from a vector
    of inputs (`circuitcore.parameter_plan`).
    """
    def affine(self) -> tuple[torch.Tensor, torch.Tensor, torch.Tensor]:
        """
        `(index, scale, offset)`: 1-D CPU tensors (int64, float64, float64) with one entry per
        value of each gate of `gates`, such that `theta[:, index] * scale + offset` gives every
        value from a `(sets, len(names))` tensor `theta`, which autograd differentiates through;
        a constant has scale 0 and index 0. Raises ValueError naming the first gate and column
        whose expression is not `scale * input + offset` in at most one input.
        """
    def bind(self, arg0: circuitcore.types.CircuitData, arg1: circuitcore.typing.PlanValues, /) -> None:
        """
        Writes every rotation gate's values, computed from `values`: a mapping of exactly the
        plan's names to numbers; a sequence, array or 1-D tensor of numbers in the order of
        `names` (one set: a gate of one value takes a float, one of more a list); or a 2-D array
        or tensor `(sets, len(names))` (a batch: each gate takes a list of its values set after
        set, the layout of `bind_parameters_cpp`'s list overload, and a rotation gate without a
        name its first set of arity values again for each set, when it holds as many). Clears
        the binding state. All or nothing: ValueError for a missing or unknown name, a wrong
        length or shape, a value that is not finite (naming the input), a result that is not
        (`ln(0)`, `sqrt(-1)`, `1/0`, naming the gate and the column), or a circuit whose gate
        count, rotation gates, gate names or parameter names differ from the plan's, with the
        circuit then as it was.
        """
    @property
    def gates(self) -> tuple[int, ...]:
        """
        A tuple of ints: the places in the circuit of the rotation gates with a parameter name,
        in circuit order; the affine map's values are theirs, each gate's one after another.
        """
    @property
    def names(self) -> tuple[str, ...]:
        """
        The inputs' names, a tuple of str (the same tuple at each read), in the order of a
        vector's values: the `paras`' names, or the names in order of first use. Never sorted.
        """
def bind(arg0: circuitcore.types.CircuitData, arg1: circuitcore.typing.NamedValues, /) -> None:
    """
    Binds a mapping of names to numbers by name (`circuitcore.bind`).
    """
def from_columns(arg0: tuple[torch.Tensor | None, ...], /) -> circuitcore.types.CircuitData:
    """
    A circuit rebuilt from its columns, plain CPU tensors (or None for a missing one) in the
    order of `COLUMNS`; every column is checked, its length before anything is allocated.
    """
def gate_arity(arg0: circuitcore.typing.Name, /) -> int:
    """
    The gate table's rotation-parameter arity of a name, 0 for a name not in it
    (`circuitcore.gate_arity`).
    """
def load(arg0: collections.abc.Buffer, /) -> circuitcore.types.CircuitData:
    """
    A circuit rebuilt from the bytes of its file (a bytes-like object), checked whole first.
    """
def load_mapped(arg0: collections.abc.Buffer, /) -> circuitcore.types.CircuitData:
    """
    A circuit rebuilt from a file's memory map, checked whole first: its pages are read in, all
    at once, only once its header holds, so a file its header refuses has had no more read.
    """
def parameter_plan(arg0: circuitcore.types.CircuitData, /) -> ParameterPlan:
    """
    The circuit's parameter names compiled into a plan (`circuitcore.parameter_plan`).
    """
def qasm2_dumps(arg0: circuitcore.types.CircuitData, /) -> str:
    """
    The circuit as an OpenQASM 2 program (`circuitcore.qasm2.dumps`).
    """
def qasm2_errors(arg0: type, arg1: type, /) -> None:
    """
    Takes the classes of `circuitcore.qasm2`'s parse and export errors, which that module hands
    over as it imports, so that the module raises them without importing the package. Raises
    TypeError for a class that does not derive from ValueError.
    """
def qasm2_fast_path(arg0: bool, /) -> bool:
    """
    For tests only: turns the OpenQASM readers' byte-level paths for the commonest statements on
    or off (on by default) and returns whether they were on. Both ways read the same circuits
    and raise the same errors; the suite checks it.
    """
def qasm2_load(arg0: bytes, arg1: str | bytes, arg2: bool, arg3: collections.abc.Sequence[bytes], /) -> circuitcore.types.CircuitData:
    """
    The circuit of the OpenQASM 2 program in a file (`circuitcore.qasm2.load`); `filename` names
    the file in the OSError raised when it cannot be opened or read.
    """
def qasm2_loads(arg0: str | bytes, arg1: bool, arg2: collections.abc.Sequence[bytes], /) -> circuitcore.types.CircuitData:
    """
    The circuit of an OpenQASM 2 program given as str or bytes (`circuitcore.qasm2.loads`).
    """
def qasm3_dumps(arg0: circuitcore.types.CircuitData, /) -> str:
    """
    The circuit as an OpenQASM 3 program (`circuitcore.qasm3.dumps`).
    """
def qasm3_errors(arg0: type, /) -> None:
    """
    Takes the class of `circuitcore.qasm3`'s parse error, which that module hands over as it
    imports, so that the module raises it without importing the package. Raises TypeError for a
    class that does not derive from ValueError.
    """
def qasm3_export_error(arg0: type, /) -> None:
    """
    Takes the class of `circuitcore.qasm3`'s export error, which that module hands over as it
    imports, so that the module raises it without importing the package. Raises TypeError for a
    class that does not derive from ValueError.
    """
def qasm3_load(arg0: bytes, arg1: typing.Any, arg2: bool, arg3: collections.abc.Sequence[bytes], /) -> circuitcore.types.CircuitData:
    """
    The circuit of the OpenQASM 3 program in a file (`circuitcore.qasm3.load`); `filename` names
    the file in the OSError raised when it cannot be opened or read.
    """
def qasm3_loads(arg0: typing.Any, arg1: bool, arg2: collections.abc.Sequence[bytes], /) -> circuitcore.types.CircuitData:
    """
    The circuit of an OpenQASM 3 program given as str or bytes (`circuitcore.qasm3.loads`).
    """
def save(arg0: circuitcore.types.CircuitData, /) -> bytes:
    """
    The bytes of the circuit's file.
    """
def to_columns(arg0: circuitcore.types.CircuitData, /) -> dict[str, tuple[str, bytearray]]:
    """
    The circuit's columns by name, each as its dtype's name and a bytearray of its elements.
    """
def to_gate_tuples(arg0: circuitcore.types.CircuitData, /) -> list[circuitcore.typing.GateTuple]:
    """
    The circuit's instructions as gate tuples, the inverse of `gates_to_circuit_data`
    (`circuitcore.to_gate_tuples`).
    """
COLUMNS: tuple[tuple[str, str], ...] = (('num_qubits', 'int64'), ('name_offsets', 'int32'), ('name_data', 'uint8'), ('matrix_offsets', 'int32'), ('matrix_data', 'float64'), ('target_offsets', 'int32'), ('target_data', 'int64'), ('ctrl_offsets', 'int32'), ('ctrl_data', 'int64'), ('param_name_offsets', 'int32'), ('param_name_data', 'uint8'), ('param_values_offsets', 'int32'), ('param_values_data', 'float64'), ('param_values_is_list', 'bool'), ('rotation', 'bool'), ('dagger', 'bool'), ('control_states_offsets', 'int32'), ('control_states_data', 'uint8'), ('parameters_name', 'uint8'), ('parameters_number', 'int32'), ('paras_name_offsets', 'int32'), ('paras_name_data', 'uint8'), ('paras_values_offsets', 'int32'), ('paras_values_data', 'float64'), ('paras_values_is_list', 'bool'))
"""
The snapshot's columns in their order, as (name, dtype name) pairs.
"""
FORMAT_VERSION: int = 3
"""
The version of the snapshot format that this build writes.
"""
