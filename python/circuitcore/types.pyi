from __future__ import annotations
import collections.abc
import typing
import circuitcore.typing
_GateT = typing.TypeVar("_GateT", bound=circuitcore.typing.Gate)
class Parameter:
    @property
    def name(self) -> str:
        ...
    @name.setter
    def name(self, arg0: circuitcore.typing.Name, /) -> None:
        ...
    @property
    def values(self) -> float | list[float]:
        ...
    @values.setter
    def values(self, arg0: float | circuitcore.typing.Values, /) -> None:
        ...
    @property
    def value(self) -> float:
        ...
    @value.setter
    def value(self, arg1: typing.SupportsFloat | typing.SupportsIndex, /) -> None:
        ...
class ParameterVector:
    @property
    def name(self) -> str:
        ...
    @name.setter
    def name(self, arg0: circuitcore.typing.Name, /) -> None:
        ...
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
    def paras(self, arg1: circuitcore.typing.SequenceOf[Parameter], /) -> None:
        ...
class CircuitInstruction:
    @property
    def control_states(self) -> str:
        ...
    @control_states.setter
    def control_states(self, arg0: str | bytes | bytearray, /) -> None:
        ...
    @property
    def dagger(self) -> bool:
        ...
    @dagger.setter
    def dagger(self, arg0: circuitcore.typing.Flag, /) -> None:
        ...
    @property
    def name(self) -> str:
        ...
    @name.setter
    def name(self, arg0: circuitcore.typing.Name, /) -> None:
        ...
    param: Parameter
    @property
    def rotation(self) -> bool:
        ...
    @rotation.setter
    def rotation(self, arg0: circuitcore.typing.Flag, /) -> None:
        ...
    @property
    def ctrl(self) -> list[int]:
        ...
    @ctrl.setter
    def ctrl(self, arg0: circuitcore.typing.Qubits, /) -> None:
        ...
    @property
    def matrix(self) -> list[complex]:
        ...
    @matrix.setter
    def matrix(self, arg0: circuitcore.typing.SequenceOf[complex | typing.SupportsComplex | typing.SupportsFloat | typing.SupportsIndex], /) -> None:
        ...
    @property
    def target(self) -> list[int]:
        ...
    @target.setter
    def target(self, arg0: circuitcore.typing.Qubits, /) -> None:
        ...
class CircuitData:
    parameters: ParameterVector
    @typing.overload
    def bind_parameters_cpp(self, arg0: circuitcore.typing.Values, /) -> None:
        ...
    @typing.overload
    def bind_parameters_cpp(self, arg0: circuitcore.typing.SequenceOf[circuitcore.typing.Values], /) -> None:
        ...
    @typing.overload
    def bind_parameters_cpp(self, arg0: typing.SupportsInt | typing.SupportsIndex, arg1: circuitcore.typing.SequenceOf[typing.SupportsInt | typing.SupportsIndex], arg2: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        ...
    def bind_parameters_cpp_tensor(self, arg0: typing.Any, /) -> None:
        ...
    @property
    def gates(self) -> list[CircuitInstruction]:
        ...
    @gates.setter
    def gates(self, arg1: circuitcore.typing.SequenceOf[CircuitInstruction], /) -> None:
        ...
    @property
    def num_qubits(self) -> int:
        ...
    @num_qubits.setter
    def num_qubits(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        ...
def count_gate_cpp(arg0: CircuitData, arg1: circuitcore.typing.Name, /) -> int:
    """
    Count occurrences of a gate by name in CircuitData
    """
def count_parameters_cpp(arg0: CircuitData, /) -> int:
    """
    Count total parameters of all rotation gates in CircuitData
    """
def gates_to_circuit_data(arg0: list[_GateT], arg1: typing.SupportsInt | typing.SupportsIndex, /) -> CircuitData:
    ...
def infer_batch_size_cpp(arg0: CircuitData, /) -> int:
    """
    Infer batch_size from CircuitData (simulator-independent)
    """
