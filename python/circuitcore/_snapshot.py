"""Snapshots of circuits: every field as columns of CPU tensors, and files of those columns
(docs/snapshot-format.md). The module's C++ side checks, writes and reads the columns and the
file; this side wraps buffers as tensors and does the files' and streams' part."""

from __future__ import annotations

import errno
import io
import mmap
import os
import stat
from collections.abc import Callable, Mapping
from multiprocessing.reduction import ForkingPickler
from typing import IO, Union

import torch

from . import _interchange
from ._files import Path, write_file
from .types import CircuitData

_NAMES: tuple[str, ...] = tuple(name for name, _ in _interchange.COLUMNS)
_IS_NESTED = vars(torch._C.TensorBase)["is_nested"].__get__
_DEVICE = vars(torch._C.TensorBase)["device"].__get__

File = Union[Path, IO[bytes]]


def to_columns(circuit: CircuitData) -> dict[str, torch.Tensor]:
    """Every field of `circuit`, its binding state aside, as 1-D CPU tensors by column name."""
    return {name: _tensor(buffer, getattr(torch, dtype))
            for name, (dtype, buffer) in _interchange.to_columns(circuit).items()}


def from_columns(columns: Mapping[str, torch.Tensor]) -> CircuitData:
    """The circuit `to_columns` gave these columns for, with its binding state cleared. Raises
    ValueError naming the column for a missing or unknown column, a wrong dtype, shape or
    device, or contents that break the format's rules; TypeError for what is no mapping of
    tensors."""
    if not isinstance(columns, Mapping):
        raise TypeError(
            f"columns must be a mapping from column names to tensors, not {type(columns).__name__}")
    unknown = set(columns.keys()) - set(_NAMES)
    if unknown:
        raise ValueError(f"unknown columns: {', '.join(sorted(map(repr, unknown)))}")
    # Python code runs here (the mapping's, a subclass's hooks); the C++ side then takes every
    # tensor's memory and reads it in one pass that runs none.
    return _interchange.from_columns(tuple(
        _plain_tensor(name, columns[name]) if name in columns else None for name in _NAMES))


def save(circuit: CircuitData, file: File) -> None:
    """Writes `circuit` to `file`, a path or a binary stream, as a safetensors file of its
    columns. A regular file is written whole or not at all, through a new file beside it,
    renamed; a pipe or a device (/dev/stdout) is written to as open(path, "wb") writes it."""
    if isinstance(file, (str, bytes, os.PathLike)):
        write_file(file, _interchange.save(circuit))
        return
    write = getattr(file, "write", None)
    if write is None:
        raise TypeError(f"file must be a path or a binary stream, not {type(file).__name__}")
    data = _interchange.save(circuit)
    if type(file) is io.BytesIO and file.tell() == 0:
        if file.seek(0, io.SEEK_END) == 0:
            # An empty BytesIO takes the bytes over instead of copying them (a read() from its
            # start then returns them without a copy either): half the time of a large save.
            io.BytesIO.__init__(file, data)
            file.seek(0, io.SEEK_END)
            return
        file.seek(0)  # written at its position, as any stream is
    _write_all(write, data, isinstance(file, io.RawIOBase))


def load(file: File) -> CircuitData:
    """The circuit `save` wrote to `file`, a path or a binary stream, with its binding state
    cleared. Raises ValueError for anything that is not such a file, whole and unchanged."""
    if isinstance(file, (str, bytes, os.PathLike)):
        with open(file, "rb") as stream:
            mode = os.fstat(stream.fileno()).st_mode
            if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):  # /dev/zero would be read forever
                raise ValueError(f"not a circuit file: {os.fsdecode(file)!r} is a device")
            mapping = _mapping(stream)
            if mapping is not None:
                with mapping:
                    return _interchange.load_mapped(mapping)
            data = stream.read()
    else:
        read = getattr(file, "read", None)
        if read is None:
            raise TypeError(f"file must be a path or a binary stream, not {type(file).__name__}")
        data = read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError(f"the stream gave {type(data).__name__}, not bytes: open it in binary mode")
    return _interchange.load(data)


def _mapping(stream: IO[bytes]) -> mmap.mmap | None:
    """The file mapped, none of its pages read in yet, so that a file its header refuses costs
    no more than its first pages; None for an empty file or one that cannot be mapped (a pipe),
    which is read."""
    try:
        return mmap.mmap(stream.fileno(), 0, flags=mmap.MAP_PRIVATE, prot=mmap.PROT_READ)
    except (OSError, ValueError):
        return None


def _tensor(buffer: bytearray, dtype: torch.dtype) -> torch.Tensor:
    # frombuffer refuses an empty buffer.
    return torch.frombuffer(buffer, dtype=dtype) if buffer else torch.empty(0, dtype=dtype)


def _plain_tensor(name: str, value: object) -> torch.Tensor:
    if not isinstance(value, torch.Tensor):
        raise TypeError(f"column {name!r} must be a torch.Tensor, not {type(value).__name__}")
    # Read by torch's own getters, which a subclass cannot answer: a nested tensor has no
    # single size to read, and a jagged one is a subclass no plain view can be made of.
    if _IS_NESTED(value):
        raise ValueError(f"column {name!r} must be a dense CPU tensor, not a nested tensor on "
                         f"{_DEVICE(value)}")
    if type(value) is torch.Tensor:
        return value
    # A subclass may answer data_ptr() as it likes: its memory is read through a plain one.
    tensor = torch.Tensor.as_subclass(value, torch.Tensor)
    if type(tensor) is not torch.Tensor:
        raise TypeError(f"column {name!r} does not give a plain torch.Tensor")
    return tensor


def _write_all(write: Callable[[memoryview], int | None], data: bytes, raw: bool) -> None:
    view = memoryview(data)
    while view:
        written = write(view)
        # A raw stream may take part of it, and None means it would block; a buffered one, or
        # a writer that returns nothing, takes it all.
        if written is None:
            if raw:
                raise BlockingIOError(errno.EAGAIN, "write could not complete without blocking",
                                      len(data) - len(view))
            return
        if not 0 <= written <= len(view):
            raise OSError(f"write() returned {written!r}, not between 0 and {len(view)}")
        view = view[written:]


def _by_saved_bytes(circuit: CircuitData) -> tuple[Callable[[bytes], CircuitData], tuple[bytes]]:
    """How multiprocessing and torch.multiprocessing (DataLoader workers too) send a circuit:
    as its saved bytes, one buffer that any pipe carries. Its columns took longer, torch moving
    each tensor to shared memory: a queue's round trip of 10 gates took 14 ms against 0.26 ms,
    of 1e5 gates 253 ms against 41 ms, and of 1e6 as long."""
    return _from_saved_bytes, (_interchange.save(circuit),)


def _from_saved_bytes(data: bytes) -> CircuitData:
    return _interchange.load(data)


# Only multiprocessing's own pickler: plain pickle and copy still refuse a circuit.
ForkingPickler.register(CircuitData, _by_saved_bytes)
