"""Plain-Python models of the documented behaviour: the gate-list conversion, the circuit
records, the binders and the queries. The property and fuzz tests compare the module with
them."""

import operator
import types as pytypes
from dataclasses import dataclass, field

ARITY = {
    "RX": 1, "RY": 1, "RZ": 1, "U1": 1, "P": 1, "CRX": 1, "CRY": 1, "CRZ": 1, "CP": 1,
    "CU1": 1, "ISINGZZ": 1, "IZZ": 1, "RXX": 1, "RYY": 1, "RZZ": 1,
    "R": 2, "U2": 2, "CU2": 2, "U3": 3, "U": 3, "CU3": 3, "CU": 4,
}
BYTE_ARITY = {name.encode(): arity for name, arity in ARITY.items()}


class CastFailure(Exception):
    """The binding library refused a value: the module raises RuntimeError."""


# ---- conversions of single Python values, as the binding library does them ----

def to_bytes(value):
    if isinstance(value, str):
        try:
            return value.encode("utf-8")
        except UnicodeEncodeError:
            raise CastFailure from None
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    raise CastFailure


def _has(value, method):
    return getattr(type(value), method, None) is not None


def to_uint32(value):
    if isinstance(value, float):
        raise CastFailure
    try:
        if _has(value, "__index__"):
            number = operator.index(value)
        elif _has(value, "__int__"):
            number = int(value)
        else:
            raise CastFailure
    except Exception:
        raise CastFailure from None
    if not 0 <= number < 2**32:
        raise CastFailure
    return number


def to_float(value):
    try:
        if _has(value, "__float__") or _has(value, "__index__"):
            return float(value)
    except Exception:
        raise CastFailure from None
    raise CastFailure


def to_bool(value):
    if value is True or value is False:
        return value
    if value is None:
        return False
    if not _has(value, "__bool__"):
        raise CastFailure
    try:
        return bool(value)
    except Exception:
        raise CastFailure from None


ITERABLE_KINDS = (pytypes.GeneratorType, set, frozenset, type({}.keys()), type({}.values()),
                  type({}.items()), map, zip)


def is_sequence(value):
    # Python's sequence protocol without str and bytes; dicts are not sequences.
    if isinstance(value, (str, bytes, dict)):
        return False
    return hasattr(type(value), "__getitem__") and hasattr(type(value), "__len__")


def to_list(value, element):
    if is_sequence(value):
        len(value)  # a failing __len__ propagates
        items = value
    elif isinstance(value, ITERABLE_KINDS):
        items = tuple(value)
    else:
        raise CastFailure
    return [element(item) for item in items]


# ---- records ----

@dataclass
class Param:
    name: bytes = b""
    values: object = 0.0  # a float, or a list of floats

    def copy(self):
        return Param(self.name, list(self.values) if isinstance(self.values, list) else self.values)

    @property
    def value(self):
        if isinstance(self.values, list):
            return self.values[0] if self.values else 0.0
        return self.values


@dataclass
class Gate:
    name: bytes = b""
    target: list = field(default_factory=list)
    ctrl: list = field(default_factory=list)
    param: Param = field(default_factory=lambda: Param(b"", []))
    rotation: bool = False
    dagger: bool = False
    control_states: bytes = b""
    matrix: list = field(default_factory=list)

    def copy(self):
        return Gate(self.name, list(self.target), list(self.ctrl), self.param.copy(),
                    self.rotation, self.dagger, self.control_states, list(self.matrix))


def convert_gates(gates, num_qubits):
    """The documented conversion; raises what the module raises (CastFailure for its
    RuntimeError)."""
    if num_qubits < 0:
        raise ValueError("num_qubits must be non-negative")
    result = []
    index = 0
    while index < len(gates):
        element = gates[index]
        gate = element if isinstance(element, tuple) else tuple(element)
        out = Gate()
        out.name = to_bytes(gate[0])
        out.target = to_list(gate[1], to_uint32)
        out.ctrl = to_list(gate[2], to_uint32)
        out.rotation = to_bool(gate[4])
        if out.rotation:
            values = to_list(gate[3], to_float)
            out.param.values = values[0] if len(values) == 1 else values
        if len(gate) > 5:
            out.dagger = to_bool(gate[5])
        if len(gate) > 6 and gate[6] is not None:
            out.control_states = to_bytes(gate[6])
        result.append(out)
        index += 1
    return result


# ---- binders and queries over a list of model gates ----

@dataclass
class Binding:
    tensor_bound: bool = False
    tensor: object = None  # the bound object, or None for none (a bound None is `BOUND_NONE`)
    ptr: int = 0
    shape: list = field(default_factory=list)
    info: int = 0


BOUND_NONE = object()


def clear_binding(binding):
    binding.tensor = None
    binding.tensor_bound = False
    binding.ptr = 0
    binding.shape = []


def bind_floats(gates, binding, values):
    clear_binding(binding)
    rotation = [g for g in gates if g.rotation]
    for gate, value in zip(rotation, values):
        gate.param.values = float(value)


def bind_lists(gates, binding, lists):
    clear_binding(binding)
    rotation = [g for g in gates if g.rotation]
    for gate, values in zip(rotation, lists):
        gate.param.values = [float(v) for v in values]


def bind_raw(binding, ptr, shape, info):
    clear_binding(binding)
    binding.ptr, binding.shape, binding.info, binding.tensor_bound = ptr, list(shape), info, True


def bind_tensor(binding, tensor):
    binding.tensor = BOUND_NONE if tensor is None else tensor
    binding.tensor_bound = True


def count_parameters(gates):
    return sum(BYTE_ARITY.get(g.name, 0) for g in gates if g.rotation)


def count_gate(gates, name):
    return sum(1 for g in gates if g.name == name)


def _from_sizes(dimensions, second, largest):
    if dimensions < 2:
        return 0
    if dimensions == 3:
        return max(second, 0)
    return second // largest if second > largest and second % largest == 0 else 0


class NotATensor(Exception):
    """Inference met a bound object that is not a tensor: the module raises RuntimeError."""


def infer_batch_size(gates, binding):
    known = [BYTE_ARITY[g.name] for g in gates if g.rotation and g.name in BYTE_ARITY]
    if not known:
        return 0
    first, largest = known[0], max(known)
    if not binding.tensor_bound:
        values = next(g for g in gates if g.rotation).param.values
        if not isinstance(values, list):
            return 0
        n = len(values)
        return n // first if n > first and n % first == 0 else 0
    if binding.tensor is not None:
        import torch

        if not isinstance(binding.tensor, torch.Tensor):
            raise NotATensor
        shape = binding.tensor.shape
        return _from_sizes(len(shape), shape[1] if len(shape) >= 2 else 0, largest)
    if binding.ptr == 0 or len(binding.shape) < 2:
        return 0
    return _from_sizes(len(binding.shape), binding.shape[1], largest)
