from __future__ import annotations
import collections.abc
import typing
import circuitcore.typing
_GateT = typing.TypeVar("_GateT", bound=circuitcore.typing.Gate)
class Parameter:
    """
    A rotation parameter: a name and its values, one float or a list of floats (a batch).
    Reached as `CircuitInstruction.param` or an element of `ParameterVector.paras`, a view into
    its owner.
    """
    @property
    def name(self) -> str:
        """
        The parameter's name. Accepts str, bytes or bytearray (stored byte for byte); reads as
        str.
        """
    @name.setter
    def name(self, arg0: circuitcore.typing.Name, /) -> None:
        ...
    @property
    def values(self) -> float | list[float]:
        """
        The stored values: reads as a float, or a new list of floats. Accepts a float, or a
        sequence of numbers (list, tuple, NumPy array, generator, ...). To read one float
        whatever it holds: `values[0] if isinstance(values, list) else values`.
        """
    @values.setter
    def values(self, arg0: float | circuitcore.typing.Values, /) -> None:
        ...
    @property
    def value(self) -> float:
        """
        The scalar view of `values`: the float, or the first of the list (0.0 for an empty
        list). Accepts a number, which replaces `values` with that one float.
        """
    @value.setter
    def value(self, arg1: typing.SupportsFloat | typing.SupportsIndex, /) -> None:
        ...
class ParameterVector:
    """
    A named, numbered group of `Parameter` records: `CircuitData.parameters`, a view.
    """
    @property
    def name(self) -> str:
        """
        The group's name. Accepts str, bytes or bytearray; reads as str.
        """
    @name.setter
    def name(self, arg0: circuitcore.typing.Name, /) -> None:
        ...
    @property
    def number(self) -> int:
        """
        The group's number, an int in the signed 32-bit range.
        """
    @number.setter
    def number(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        ...
    @property
    def paras(self) -> list[Parameter]:
        """
        The group's parameters: reads as a new list of views. Accepts a sequence of `Parameter`,
        which is copied; views into the old list become stale.
        """
    @paras.setter
    def paras(self, arg1: circuitcore.typing.SequenceOf[Parameter], /) -> None:
        ...
class CircuitInstruction:
    """
    One gate of a circuit: an element of `CircuitData.gates`, a view into the circuit. Only
    instructions with `rotation` set take part in binding, counting parameters and inferring the
    batch size.
    """
    @property
    def control_states(self) -> str:
        """
        The control states, one character per control qubit. Accepts str, bytes or bytearray;
        reads as str.
        """
    @control_states.setter
    def control_states(self, arg0: str | bytes | bytearray, /) -> None:
        ...
    @property
    def dagger(self) -> bool:
        """
        The dagger flag: reads as bool. Accepts anything with a numeric truth value, or None for
        False.
        """
    @dagger.setter
    def dagger(self, arg0: circuitcore.typing.Flag, /) -> None:
        ...
    @property
    def name(self) -> str:
        """
        The gate's name, compared byte for byte. Accepts str, bytes or bytearray; reads as str.
        """
    @name.setter
    def name(self, arg0: circuitcore.typing.Name, /) -> None:
        ...
    param: Parameter
    """
    The gate's `Parameter`: reads as a view. Accepts a `Parameter`, copied into the gate's own.
    """
    @property
    def rotation(self) -> bool:
        """
        Whether the gate takes part in binding and counting: reads as bool. Accepts anything
        with a numeric truth value, or None for False.
        """
    @rotation.setter
    def rotation(self, arg0: circuitcore.typing.Flag, /) -> None:
        ...
    @property
    def ctrl(self) -> list[int]:
        """
        The control qubits: reads as a new list of int. Accepts a sequence of ints in 0 ..
        2**32-1.
        """
    @ctrl.setter
    def ctrl(self, arg0: circuitcore.typing.Qubits, /) -> None:
        ...
    @property
    def matrix(self) -> list[complex]:
        """
        The gate's matrix entries: reads as a new list of complex. Accepts a sequence of
        complex, float or int.
        """
    @matrix.setter
    def matrix(self, arg0: circuitcore.typing.SequenceOf[complex | typing.SupportsComplex | typing.SupportsFloat | typing.SupportsIndex], /) -> None:
        ...
    @property
    def target(self) -> list[int]:
        """
        The target qubits: reads as a new list of int. Accepts a sequence of ints in 0 ..
        2**32-1.
        """
    @target.setter
    def target(self, arg0: circuitcore.typing.Qubits, /) -> None:
        ...
class CircuitData:
    """
    A circuit: its qubit count, its gates, its parameter group and a hidden binding state (a
    bound tensor or a raw tensor description). Made by `gates_to_circuit_data`. `pickle` and
    `copy` refuse it; `multiprocessing`'s own pickler (queues, pools, DataLoader workers) sends
    it as its saved bytes, and it arrives with its binding state cleared.
    """
    parameters: ParameterVector
    """
    The circuit's `ParameterVector`: reads as a view. Accepts a `ParameterVector`, which is
    copied; it starts empty.
    """
    @typing.overload
    def bind_parameters_cpp(self, arg0: circuitcore.typing.Values, /) -> None:
        """
        Binds one float into each rotation gate, in gate order, from a sequence of floats;
        clears the binding state. Surplus values are ignored; gates past the last value keep
        theirs.
        """
    @typing.overload
    def bind_parameters_cpp(self, arg0: collections.abc.Sequence[circuitcore.typing.Values], /) -> None:
        """
        Binds one list of floats into each rotation gate, in gate order, from a sequence of
        sequences of floats (lists, tuples, NumPy arrays, ...); clears the binding state.
        """
    @typing.overload
    def bind_parameters_cpp(self, arg0: typing.Generator[circuitcore.typing.Values, typing.Any, typing.Any] | circuitcore.typing.Array[circuitcore.typing.Values], /) -> None:
        """
        Binds one list of floats into each rotation gate, in gate order, from a sequence of
        sequences of floats (lists, tuples, NumPy arrays, ...); clears the binding state.
        """
    @typing.overload
    def bind_parameters_cpp(self, arg0: typing.SupportsInt | typing.SupportsIndex, arg1: circuitcore.typing.SequenceOf[typing.SupportsInt | typing.SupportsIndex], arg2: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        """
        Records a raw description of a tensor held elsewhere: its data address (int64), its
        sizes (a sequence of int64) and `info`, a 32-bit tag of the caller's own that is stored
        and never read. The gates are untouched and the memory at `ptr` is never read.
        """
    def bind_parameters_cpp_tensor(self, arg0: typing.Any, /) -> None:
        """
        Holds one reference to `tensor` (normally a `torch.Tensor` of shape `(1, batch × largest
        arity)`) for batch-size inference; it is recorded, never copied or read.
        """
    @property
    def gates(self) -> list[CircuitInstruction]:
        """
        The instructions: reads as a new list of views. Accepts a sequence of
        `CircuitInstruction`, which is copied; views into the old list become stale.
        """
    @gates.setter
    def gates(self, arg1: circuitcore.typing.SequenceOf[CircuitInstruction], /) -> None:
        ...
    @property
    def num_qubits(self) -> int:
        """
        The qubit count, an int in 0 .. 2**32-1; not checked against the gates' qubits.
        """
    @num_qubits.setter
    def num_qubits(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        ...
def count_gate_cpp(arg0: CircuitData, arg1: circuitcore.typing.Name, /) -> int:
    """
    The number of gates whose name equals `name` (str, bytes or bytearray) byte for byte.
    """
def count_parameters_cpp(arg0: CircuitData, /) -> int:
    """
    The rotation-parameter arities of all rotation gates, summed (RX 1, U2 2, U3 3, CU 4, ...; 0
    for a name not in the table).
    """
@typing.overload
def gates_to_circuit_data(arg0: list[circuitcore.typing.Gate], arg1: typing.SupportsInt | typing.SupportsIndex, /) -> CircuitData:
    """
    A new `CircuitData` from a `list` of gate tuples `(name, target, ctrl, values, rotation[,
    dagger[, control_states]])` and a qubit count, an int of at least 0. Raises ValueError for a
    negative count, IndexError for a tuple of fewer than 5 items, RuntimeError for a value that
    does not convert; each error names the gate and the item in a note.
    """
@typing.overload
def gates_to_circuit_data(arg0: list[_GateT], arg1: typing.SupportsInt | typing.SupportsIndex, /) -> CircuitData:
    """
    A new `CircuitData` from a `list` of gate tuples `(name, target, ctrl, values, rotation[,
    dagger[, control_states]])` and a qubit count, an int of at least 0. Raises ValueError for a
    negative count, IndexError for a tuple of fewer than 5 items, RuntimeError for a value that
    does not convert; each error names the gate and the item in a note.
    """
def infer_batch_size_cpp(arg0: CircuitData, /) -> int:
    """
    The circuit's batch size, 0 for none: from the first rotation gate's values divided by its
    arity, or from dimension 1 of the bound tensor or raw description divided by the largest
    arity.
    """
