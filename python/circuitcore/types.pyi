from __future__ import annotations
import collections.abc
import typing
class Parameter:
    name: str
    values: typing.Any
    @property
    def value(self) -> float:
        ...
    @value.setter
    def value(self, arg1: typing.SupportsFloat | typing.SupportsIndex, /) -> None:
        ...
class ParameterVector:
    name: str
    @property
    def number(self) -> int:
        ...
    @number.setter
    def number(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        ...
    @property
    def paras(self) -> list[Parameter]:
        ...
    @paras.setter
    def paras(self, arg1: collections.abc.Sequence[Parameter], /) -> None:
        ...
class CircuitInstruction:
    control_states: str
    dagger: bool
    name: str
    param: Parameter
    rotation: bool
    @property
    def ctrl(self) -> list[int]:
        ...
    @ctrl.setter
    def ctrl(self, arg0: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], /) -> None:
        ...
    @property
    def matrix(self) -> list[complex]:
        ...
    @matrix.setter
    def matrix(self, arg0: collections.abc.Sequence[complex | typing.SupportsComplex | typing.SupportsFloat | typing.SupportsIndex], /) -> None:
        ...
    @property
    def target(self) -> list[int]:
        ...
    @target.setter
    def target(self, arg0: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], /) -> None:
        ...
class CircuitData:
    parameters: ParameterVector
    @typing.overload
    def bind_parameters_cpp(self, arg0: collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex], /) -> None:
        ...
    @typing.overload
    def bind_parameters_cpp(self, arg0: collections.abc.Sequence[collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex]], /) -> None:
        ...
    @typing.overload
    def bind_parameters_cpp(self, arg0: typing.SupportsInt | typing.SupportsIndex, arg1: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], arg2: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        ...
    def bind_parameters_cpp_tensor(self, arg0: typing.Any, /) -> None:
        ...
    @property
    def gates(self) -> list[CircuitInstruction]:
        ...
    @gates.setter
    def gates(self, arg1: collections.abc.Sequence[CircuitInstruction], /) -> None:
        ...
    @property
    def num_qubits(self) -> int:
        ...
    @num_qubits.setter
    def num_qubits(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        ...
def count_gate_cpp(arg0: CircuitData, arg1: str, /) -> int:
    """
    Count occurrences of a gate by name in CircuitData
    """
def count_parameters_cpp(arg0: CircuitData, /) -> int:
    """
    Count total parameters of all rotation gates in CircuitData
    """
def gates_to_circuit_data(arg0: list, arg1: typing.SupportsInt | typing.SupportsIndex, /) -> CircuitData:
    ...
def infer_batch_size_cpp(arg0: CircuitData, /) -> int:
    """
    Infer batch_size from CircuitData (simulator-independent)
    """
