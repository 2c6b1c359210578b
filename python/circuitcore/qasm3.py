"""OpenQASM 3 in and out: programs read into circuits, their `input`s the circuits' parameters
by name, and circuits written as programs with their free parameters as `input` declarations,
with the names of Qiskit's `qiskit.qasm3` (docs/qasm3.md)."""

from __future__ import annotations

import os
from collections.abc import Iterable

from . import _interchange
from ._files import Path, write_file
from .qasm2 import QASMError, _folders
from .types import CircuitData


class QASM3ParseError(QASMError):
    """A program that cannot be read."""


class QASM3ExportError(QASMError):
    """A circuit that OpenQASM 3 cannot say; the message names the gate or the parameter.
    `line` and `column` are always None: there is no program yet."""


# The module raises them without importing this one.
_interchange.qasm3_errors(QASM3ParseError)
_interchange.qasm3_export_error(QASM3ExportError)

__all__ = ["QASM3ExportError", "QASM3ParseError", "dump", "dumps", "load", "loads"]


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


def dumps(circuit: CircuitData) -> str:
    """`circuit` as an OpenQASM 3 program: its free parameters as `input float[64]`
    declarations in the order of its parameter plan; QASM3ExportError, naming the gate, for
    what the language cannot say."""
    return _interchange.qasm3_dumps(circuit)


def dump(circuit: CircuitData, path: Path) -> None:
    """Writes `dumps(circuit)` to the file at `path` in UTF-8, as `circuitcore.save` writes a
    file: a regular file whole or not at all."""
    write_file(path, _interchange.qasm3_dumps(circuit).encode("utf-8"))
