"""OpenQASM 3 out: circuits written as programs with their free parameters as `input`
declarations, with the names of Qiskit's `qiskit.qasm3` (docs/qasm3.md)."""

from __future__ import annotations

from . import _interchange
from ._files import Path, write_file
from .qasm2 import QASMError
from .types import CircuitData


class QASM3ExportError(QASMError):
    """A circuit that OpenQASM 3 cannot say; the message names the gate or the parameter.
    `line` and `column` are always None: there is no program yet."""


# The module raises it without importing this one.
_interchange.qasm3_export_error(QASM3ExportError)

__all__ = ["QASM3ExportError", "dump", "dumps"]


def dumps(circuit: CircuitData) -> str:
    """`circuit` as an OpenQASM 3 program: its free parameters as `input float[64]`
    declarations in the order of its parameter plan; QASM3ExportError, naming the gate, for
    what the language cannot say."""
    return _interchange.qasm3_dumps(circuit)


def dump(circuit: CircuitData, path: Path) -> None:
    """Writes `dumps(circuit)` to the file at `path` in UTF-8, as `circuitcore.save` writes a
    file: a regular file whole or not at all."""
    write_file(path, _interchange.qasm3_dumps(circuit).encode("utf-8"))
