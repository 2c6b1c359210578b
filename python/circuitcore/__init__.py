"""Native circuit data model and hot routines for a PyTorch quantum-circuit simulator."""

from . import types

__all__ = ["types"]
