"""OpenQASM 3 in: programs read into circuits, their `input`s the circuits' parameters by name
(docs/qasm3.md)."""

from __future__ import annotations

import os
from collections.abc import Iterable

from . import _interchange
from ._files import Path
from .qasm2 import QASMError, _folders
from .types import CircuitData


class QASM3ParseError(QASMError):
    """A program that cannot be read."""


# The module raises it without importing this one.
_interchange.qasm3_errors(QASM3ParseError)

__all__ = ["QASM3ParseError", "load", "loads"]


def loads(text: str | bytes, *, skip_non_unitary: bool = False,
          include_path: Iterable[Path] = ()) -> CircuitData:
    """The circuit of the OpenQASM 3 program `text`: each `input` a parameter in
    `parameters.paras`, in declaration order, and each gate that uses one with its expressions
    in `param.name`. measure, reset, if, for, while, box and delay raise QASM3ParseError unless
    `skip_non_unitary` drops them; an include other than stdgates.inc is read only from the
    folders of `include_path`."""
    return _interchange.qasm3_loads(text, bool(skip_non_unitary), _folders(include_path))


def load(path: Path, *, skip_non_unitary: bool = False,
         include_path: Iterable[Path] = ()) -> CircuitData:
    """The circuit of the OpenQASM 3 program in the file at `path`, read as `loads` does. A file
    that cannot be opened or read raises the OSError that open() would."""
    filename = os.fspath(path)
    return _interchange.qasm3_load(os.fsencode(filename), filename, bool(skip_non_unitary),
                                   _folders(include_path))
