"""OpenQASM 2 in and out: programs read into circuits and circuits written as programs, with
the names of Qiskit's `qiskit.qasm2` (docs/qasm2.md)."""

from __future__ import annotations

import os
from collections.abc import Iterable

from . import _interchange
from ._files import Path, write_file
from .types import CircuitData


class QASMError(ValueError):
    """What the OpenQASM readers and writers raise; `line` and `column`, counted from 1 (the
    column in characters), say where in the program, or are None."""

    def __init__(self, message: str, line: int | None = None, column: int | None = None) -> None:
        super().__init__(message)
        self.line = line
        self.column = column


class QASM2ParseError(QASMError):
    """A program that cannot be read."""


class QASM2ExportError(QASMError):
    """A circuit that OpenQASM 2 cannot say; the message names the gate. `line` and `column`
    are always None: there is no program yet."""


# The module raises them without importing this one.
_interchange.qasm2_errors(QASM2ParseError, QASM2ExportError)

__all__ = ["QASM2ExportError", "QASM2ParseError", "QASMError", "dump", "dumps", "load", "loads"]


def loads(text: str | bytes, *, skip_non_unitary: bool = False,
          include_path: Iterable[Path] = ()) -> CircuitData:
    """The circuit of the OpenQASM 2 program `text`. measure, reset and if raise
    QASM2ParseError unless `skip_non_unitary` drops them; an include other than qelib1.inc is
    read only from the folders of `include_path`."""
    return _interchange.qasm2_loads(text, bool(skip_non_unitary), _folders(include_path))


def load(path: Path, *, skip_non_unitary: bool = False,
         include_path: Iterable[Path] = ()) -> CircuitData:
    """The circuit of the OpenQASM 2 program in the file at `path`, read as `loads` does. A file
    that cannot be opened or read raises the OSError that open() would."""
    # open() names the file in its OSError so: a path-like object as its str or bytes.
    filename = os.fspath(path)
    return _interchange.qasm2_load(os.fsencode(filename), filename, bool(skip_non_unitary),
                                   _folders(include_path))


def dumps(circuit: CircuitData) -> str:
    """`circuit` as an OpenQASM 2 program; QASM2ExportError, naming the gate, for what the
    language cannot say."""
    return _interchange.qasm2_dumps(circuit)


def dump(circuit: CircuitData, path: Path) -> None:
    """Writes `dumps(circuit)` to the file at `path`, as `circuitcore.save` writes a file: a
    regular file whole or not at all."""
    write_file(path, _interchange.qasm2_dumps(circuit).encode("ascii"))


def _folders(include_path: Iterable[Path]) -> list[bytes]:
    if isinstance(include_path, (str, bytes, os.PathLike)):
        raise TypeError("include_path must be a list of folders, not one path")
    # As open() takes them: a str that is no UTF-8 carries its bytes as surrogate escapes.
    return [os.fsencode(folder) for folder in include_path]
