"""Native circuit data model and hot routines for a PyTorch quantum-circuit simulator."""

from . import types
from ._export import to_gate_tuples

__all__ = ["to_gate_tuples", "types"]
