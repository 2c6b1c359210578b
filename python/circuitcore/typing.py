"""Names for annotating code that calls circuitcore: what its functions accept and return.

The stubs of circuitcore.types and to_gate_tuples use them; so can a simulator's own code:

    from circuitcore.typing import Gate, GateTuple

Gate is a gate tuple item by item: a checker refuses an int where the qubits go, a bare float
where the values go, or fewer than five items. A list standing for the tuple stays list[Any]:
a list type has no positions, so its items are checked at run time only.
"""

from collections.abc import Generator, Iterator, Mapping, Sequence
from typing import (
    Any,
    Protocol,
    SupportsComplex,
    SupportsFloat,
    SupportsIndex,
    SupportsInt,
    TypeAlias,
    TypeVar,
    Union,
)

import torch

_T = TypeVar("_T")
_T_co = TypeVar("_T_co", covariant=True)


class Array(Protocol[_T_co]):
    """What a NumPy array offers in place of a sequence: a length, items by index, iteration,
    and its buffer. A torch.Tensor offers the first three but no buffer, and the modules
    refuse it where they take a sequence: a tensor is bound with bind_parameters_cpp_tensor."""

    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> Any: ...
    def __iter__(self) -> Iterator[_T_co]: ...
    def __buffer__(self, flags: int, /) -> memoryview: ...


# What the modules read as a sequence: a list, tuple, range, NumPy array or generator, ...
SequenceOf: TypeAlias = Union[Sequence[_T], Generator[_T, Any, Any], Array[_T]]

# A gate, parameter or vector name; bytes and bytearray are stored byte for byte.
Name: TypeAlias = str | bytes | bytearray
# A rotation or dagger flag: anything with a numeric truth value, None for false.
Flag: TypeAlias = SupportsFloat | SupportsIndex | SupportsComplex | None
# Qubit indices: a list, tuple, range, NumPy array, generator, ... of ints.
Qubits: TypeAlias = SequenceOf[SupportsInt | SupportsIndex]
# Parameter values: a list, tuple, NumPy array, generator, ... of numbers.
Values: TypeAlias = SequenceOf[SupportsFloat | SupportsIndex]

# Values by name, as circuitcore.bind takes them.
NamedValues: TypeAlias = Mapping[str, SupportsFloat | SupportsIndex]
# What ParameterPlan.bind takes: values by name, numbers in the order of its names (a 2-D
# array: a batch of sets), or a tensor of one or two dimensions.
PlanValues: TypeAlias = Union[NamedValues, Values, torch.Tensor]

# What gates_to_circuit_data reads: (name, target, ctrl, values, rotation[, dagger[,
# control_states]]), items after the seventh ignored, or a list standing for such a tuple.
Gate: TypeAlias = (
    tuple[Name, Qubits, Qubits, Values | None, Flag]
    | tuple[Name, Qubits, Qubits, Values | None, Flag, Flag]
    | tuple[Name, Qubits, Qubits, Values | None, Flag, Flag, Name | None, *tuple[object, ...]]
    | list[Any]
)
# What to_gate_tuples returns for each instruction: (name, target, ctrl, values (a tuple for a
# rotation gate, None otherwise), rotation, dagger, control_states).
GateTuple: TypeAlias = tuple[
    str, tuple[int, ...], tuple[int, ...], tuple[float, ...] | None, bool, bool, str
]

__all__ = ["Array", "Flag", "Gate", "GateTuple", "Name", "NamedValues", "PlanValues", "Qubits",
           "SequenceOf", "Values"]
