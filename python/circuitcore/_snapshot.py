"""Snapshots of circuits: every field as columns of CPU tensors, and files of those columns
(docs/snapshot-format.md). The module's C++ side writes and reads the columns' bytes; this side
wraps them as tensors, checks what only Python sees (types, dtypes, devices) and does the file
format's part."""

from __future__ import annotations

import ctypes
import json
import os
import zlib
from collections.abc import Mapping
from typing import IO, Union

import safetensors
import safetensors.torch
import torch

from . import _interchange
from .types import CircuitData

FORMAT = "circuitcore.circuit"
VERSION = str(_interchange.FORMAT_VERSION)

_DTYPES: dict[str, torch.dtype] = {name: getattr(torch, dtype) for name, dtype in _interchange.COLUMNS}
# The dtypes' names in a safetensors header.
_FILE_DTYPES = {torch.uint8: "U8", torch.bool: "BOOL", torch.uint32: "U32", torch.int32: "I32",
                torch.int64: "I64", torch.float64: "F64"}

File = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]]


def to_columns(circuit: CircuitData) -> dict[str, torch.Tensor]:
    """Every field of `circuit`, its binding state aside, as 1-D CPU tensors by column name."""
    buffers = _interchange.column_buffers(circuit)
    return {name: _tensor(buffers[name], dtype) for name, dtype in _DTYPES.items()}


def from_columns(columns: Mapping[str, torch.Tensor]) -> CircuitData:
    """The circuit `to_columns` gave these columns for, with its binding state cleared. Raises
    ValueError naming the column for a missing or unknown column, a wrong dtype, shape or
    device, or contents that break the format's rules; TypeError for what is no mapping of
    tensors."""
    if not isinstance(columns, Mapping):
        raise TypeError(
            f"columns must be a mapping from column names to tensors, not {type(columns).__name__}")
    _refuse_unknown(columns.keys())
    held = []  # the tensors whose memory the buffers show, alive until the circuit is built
    buffers = {}
    for name, dtype in _DTYPES.items():
        if name not in columns:
            raise ValueError(f"column {name!r} is missing")
        tensor = _checked_tensor(name, columns[name], dtype)
        held.append(tensor)
        buffers[name] = _memory(tensor)
    return _interchange.circuit_from_columns(buffers)


def save(circuit: CircuitData, file: File) -> None:
    """Writes `circuit` to `file`, a path or a binary stream, as a safetensors file of its
    columns."""
    buffers = _interchange.column_buffers(circuit)
    metadata = {"format": FORMAT, "version": VERSION, "checksum": _checksum(buffers.items())}
    columns = {name: _tensor(buffers[name], dtype) for name, dtype in _DTYPES.items()}
    data = safetensors.torch.save(columns, metadata)
    if isinstance(file, (str, bytes, os.PathLike)):
        with open(file, "wb") as stream:
            stream.write(data)
        return
    _write_all(file, data)


def load(file: File) -> CircuitData:
    """The circuit `save` wrote to `file`, a path or a binary stream, with its binding state
    cleared. Raises ValueError for anything that is not such a file, whole and unchanged."""
    if isinstance(file, (str, bytes, os.PathLike)):
        with open(file, "rb") as stream:
            data = stream.read()
    else:
        read = getattr(file, "read", None)
        if read is None:
            raise TypeError(f"file must be a path or a binary stream, not {type(file).__name__}")
        data = read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError(f"the stream gave {type(data).__name__}, not bytes: open it in binary mode")
    return _from_file_bytes(bytes(data))


def _from_file_bytes(data: bytes) -> CircuitData:
    if not data:
        raise ValueError("not a circuit file: it is empty")
    try:
        tensors = safetensors.deserialize(data)
    except safetensors.SafetensorError as error:
        raise ValueError(f"not a circuit file, or a damaged one: {error}") from None
    metadata = _metadata(data)
    _check_metadata(metadata)
    found = {name: tensor for name, tensor in tensors}
    _refuse_unknown(found.keys())
    buffers = {}
    for name, dtype in _DTYPES.items():
        if name not in found:
            raise ValueError(f"column {name!r} is missing")
        tensor = found[name]
        if tensor["dtype"] != _FILE_DTYPES[dtype] or len(tensor["shape"]) != 1:
            raise ValueError(f"column {name!r} is {tensor['dtype']} of shape {tensor['shape']}, "
                             f"not 1-D {_FILE_DTYPES[dtype]}")
        buffers[name] = tensor["data"]
    if _checksum(buffers.items()) != metadata["checksum"]:
        raise ValueError("damaged circuit file: the checksum of its columns does not match")
    return _interchange.circuit_from_columns(buffers)


def _metadata(data: bytes) -> dict[str, str]:
    """The metadata of a file that safetensors has read without complaint."""
    size = int.from_bytes(data[:8], "little")
    metadata = json.loads(data[8:8 + size]).get("__metadata__")
    return metadata if isinstance(metadata, dict) else {}


def _check_metadata(metadata: dict[str, str]) -> None:
    if metadata.get("format") != FORMAT:
        raise ValueError(f"not a circuit file: its format is {metadata.get('format')!r}, "
                         f"not {FORMAT!r}")
    if metadata.get("version") != VERSION:
        raise ValueError(f"circuit file of version {metadata.get('version')!r}; this circuitcore "
                         f"reads version {VERSION}")
    if "checksum" not in metadata:
        raise ValueError("damaged circuit file: it has no checksum")


def _checksum(columns) -> str:
    """CRC-32 of each column's name, dtype, byte count and bytes, in the table's order."""
    by_name = dict(columns)
    crc = 0
    for name, dtype in _DTYPES.items():
        memory = memoryview(by_name[name]).cast("B")
        crc = zlib.crc32(f"{name}:{_FILE_DTYPES[dtype]}:{memory.nbytes};".encode(), crc)
        crc = zlib.crc32(memory, crc)
    return f"crc32:{crc:08x}"


def _refuse_unknown(names) -> None:
    unknown = set(names) - _DTYPES.keys()
    if unknown:
        raise ValueError(f"unknown columns: {', '.join(sorted(map(repr, unknown)))}")


def _tensor(buffer: bytearray, dtype: torch.dtype) -> torch.Tensor:
    # frombuffer refuses an empty buffer.
    return torch.frombuffer(buffer, dtype=dtype) if buffer else torch.empty(0, dtype=dtype)


def _checked_tensor(name: str, value: object, dtype: torch.dtype) -> torch.Tensor:
    if not isinstance(value, torch.Tensor):
        raise TypeError(f"column {name!r} must be a torch.Tensor, not {type(value).__name__}")
    if value.layout != torch.strided:
        raise ValueError(f"column {name!r} must be a dense CPU tensor, not {value.layout}")
    tensor = value
    if type(tensor) is not torch.Tensor:
        # A subclass may answer data_ptr() as it likes: its memory is read through a plain one.
        tensor = torch.Tensor.as_subclass(value, torch.Tensor)
        if type(tensor) is not torch.Tensor:
            raise TypeError(f"column {name!r} does not give a plain torch.Tensor")
    if tensor.dtype != dtype:
        raise ValueError(f"column {name!r} must have dtype {dtype}, not {tensor.dtype}")
    if tensor.dim() != 1:
        raise ValueError(f"column {name!r} must be 1-D, not of shape {tuple(tensor.shape)}")
    if tensor.device.type != "cpu" or tensor.layout != torch.strided:
        raise ValueError(f"column {name!r} must be a dense CPU tensor, not {tensor.layout} on "
                         f"{tensor.device}")
    if tensor.numel() != 0:
        last = tensor.storage_offset() + (tensor.numel() - 1) * tensor.stride(0)
        if (last + 1) * tensor.element_size() > tensor.untyped_storage().nbytes():
            raise ValueError(f"column {name!r} reaches past the end of its storage")
    # The bytes read are the values: a lazily negated view is materialised, as is a strided one.
    return tensor.resolve_neg().contiguous()


def _memory(tensor: torch.Tensor) -> bytes | ctypes.Array[ctypes.c_char]:
    """The bytes of a contiguous CPU tensor, without a copy: valid while the tensor lives."""
    size = tensor.numel() * tensor.element_size()
    if size == 0:
        return b""
    return (ctypes.c_char * size).from_address(tensor.data_ptr())


def _write_all(stream: IO[bytes], data: bytes) -> None:
    write = getattr(stream, "write", None)
    if write is None:
        raise TypeError(f"file must be a path or a binary stream, not {type(stream).__name__}")
    view = memoryview(data)
    while view:
        written = write(view)
        # A raw stream may take part of it; a buffered one returns the whole length (or None).
        if written is None or written >= len(view):
            return
        view = view[written:]
