"""Snapshots: to_columns and from_columns, save and load. Every field comes back, type for
type, through the columns, a stream, a file and another process; anything else is refused."""

import copy
import datetime
import io
import json
import multiprocessing
import os
import pickle
import re
import socket
import stat
import sys
import warnings
import zlib
from pathlib import Path

import pytest
import safetensors
import safetensors.torch
import torch
import torch.utils.data
from hypothesis import given
from hypothesis import strategies as st
from test_conversion_fuzz import gate_recipes
from test_export import converts

import circuitcore
import circuitcore.types as ct
from circuitcore import qasm2

from helpers import CHILDREN, build, fixed, rot, run_python

COLUMN_NAMES = [name for name, _ in circuitcore._interchange.COLUMNS]


# ---- every field of a circuit, as plain Python values ----

def text(read):
    """A text field; one that is no UTF-8 cannot be read as str, and is compared by that."""
    try:
        return read()
    except UnicodeDecodeError:
        return "<not UTF-8>"


def number(value):
    return value.hex()  # NaN and -0.0 compare exactly


def values(parameter):
    held = parameter.values
    if isinstance(held, float):
        return ("float", number(held))
    return ("list", [number(value) for value in held])


def parameter_fields(parameter):
    return (text(lambda: parameter.name), values(parameter))


def fields(circuit):
    gates = [(text(lambda: gate.name), [(number(z.real), number(z.imag)) for z in gate.matrix],
              gate.target, gate.ctrl, parameter_fields(gate.param), gate.rotation, gate.dagger,
              text(lambda: gate.control_states))
             for gate in circuit.gates]
    group = circuit.parameters
    return (circuit.num_qubits, gates,
            (text(lambda: group.name), group.number, [parameter_fields(p) for p in group.paras]))


def assert_same_columns(a, b):
    assert list(a) == list(b) == COLUMN_NAMES
    for name in COLUMN_NAMES:
        assert a[name].dtype == b[name].dtype, name
        assert torch.equal(a[name].view(torch.uint8), b[name].view(torch.uint8)), name  # NaN too


# ---- circuits with every field set, much of it through views ----

texts = st.one_of(st.text(max_size=5), st.binary(max_size=5))
floats = st.floats(width=64)


@st.composite
def dressed_circuits(draw):
    circuit = converts(draw(st.lists(gate_recipes(), max_size=6)))
    gates = circuit.gates
    for gate in gates:
        if draw(st.booleans()):
            gate.matrix = draw(st.lists(st.complex_numbers(allow_nan=True), max_size=4))
        if draw(st.booleans()):
            gate.param.name = draw(texts)
        form = draw(st.sampled_from(["kept", "float", "list of one", "list"]))
        if form == "float":  # on gates without the rotation flag too
            gate.param.values = draw(floats)
        elif form == "list of one":
            gate.param.values = [draw(floats)]
        elif form == "list":
            gate.param.values = draw(st.lists(floats, max_size=4))
        if draw(st.booleans()):
            gate.control_states = draw(texts)
        if draw(st.booleans()):
            gate.name = draw(texts)
        if draw(st.booleans()):
            gate.dagger = True
    if gates and draw(st.booleans()):
        circuit.gates = gates[::-1]  # `gates` are stale views from here on
        gates[0].name = "stale"
        circuit.gates = circuit.gates + [gates[0]]
    group = circuit.parameters
    group.name = draw(texts)
    group.number = draw(st.integers(-2**31, 2**31 - 1))
    params = [gate.param for gate in circuit.gates]
    group.paras = params[:draw(st.integers(0, len(params)))]
    circuit.num_qubits = draw(st.integers(0, 2**32 - 1))
    return circuit


def full_circuit():
    """Every field non-empty somewhere."""
    circuit = build(rot("RX", [0.5]), ("CX", [1], [0], None, False, True, "1"),
                    rot("U3", [1, 2, 3], target=(2,)), num_qubits=5)
    first, second, _ = circuit.gates
    first.matrix = [1 + 2j, -0.5j]
    first.param.name = "θ"
    second.param.values = [0.25]
    circuit.parameters.name = "group"
    circuit.parameters.number = -7
    circuit.parameters.paras = [first.param, second.param]
    return circuit


def saved(circuit):
    stream = io.BytesIO()
    circuitcore.save(circuit, stream)
    return stream.getvalue()


# ---- round trips ----

@given(dressed_circuits())
def test_columns_keep_every_field(circuit):
    columns = circuitcore.to_columns(circuit)
    rebuilt = circuitcore.from_columns(columns)
    assert fields(rebuilt) == fields(circuit)
    assert_same_columns(circuitcore.to_columns(rebuilt), columns)


@given(dressed_circuits())
def test_files_keep_every_field(circuit):
    assert fields(circuitcore.load(io.BytesIO(saved(circuit)))) == fields(circuit)


def test_columns_are_1d_cpu_tensors_of_the_documented_dtypes():
    columns = circuitcore.to_columns(full_circuit())
    assert {name: str(t.dtype) for name, t in columns.items()} == {
        name: f"torch.{dtype}" for name, dtype in circuitcore._interchange.COLUMNS}
    assert all(t.dim() == 1 and t.device.type == "cpu" for t in columns.values())
    assert bytes(columns["name_data"]) == b"RXCXU3"
    assert columns["name_offsets"].tolist() == [0, 2, 4, 6]
    assert columns["matrix_data"].tolist() == [1.0, 2.0, 0.0, -0.5]
    assert columns["param_values_is_list"].tolist() == [False, True, True]
    assert columns["param_values_data"].tolist() == [0.5, 0.25, 1.0, 2.0, 3.0]


@pytest.mark.parametrize("name", ["", "\x00", "A\x00B", "G" * 40])
def test_names_of_any_length_and_nul_bytes(name):
    circuit = build(fixed(name))
    assert circuitcore.from_columns(circuitcore.to_columns(circuit)).gates[0].name == name
    assert circuitcore.load(io.BytesIO(saved(circuit))).gates[0].name == name


def test_empty_circuit():
    empty = build(num_qubits=0)
    assert fields(circuitcore.from_columns(circuitcore.to_columns(empty))) == fields(empty)
    assert fields(circuitcore.load(io.BytesIO(saved(empty)))) == fields(empty)


def test_binding_state_is_cleared():
    circuit = build(rot("RX", [0.5]), fixed("H"))
    tensor = torch.zeros(1, 6)
    circuit.bind_parameters_cpp_tensor(tensor)
    assert ct.infer_batch_size_cpp(circuit) == 6
    references = sys.getrefcount(tensor)
    for rebuilt in (circuitcore.from_columns(circuitcore.to_columns(circuit)),
                    circuitcore.load(io.BytesIO(saved(circuit)))):
        assert ct.infer_batch_size_cpp(rebuilt) == 0
        assert sys.getrefcount(tensor) == references
        assert fields(rebuilt) == fields(circuit)


def test_columns_own_their_memory():
    circuit = full_circuit()
    columns = circuitcore.to_columns(circuit)
    circuit.gates[0].name = "changed"
    del circuit
    assert bytes(columns["name_data"][:2]) == b"RX"


def test_path_and_any_safetensors_reader(tmp_path):
    circuit = full_circuit()
    for path in (tmp_path / "circuit.safetensors", str(tmp_path / "as-str.safetensors")):
        circuitcore.save(circuit, path)
        assert fields(circuitcore.load(path)) == fields(circuit)
    with safetensors.safe_open(tmp_path / "circuit.safetensors", "pt") as reader:
        assert sorted(reader.keys()) == sorted(COLUMN_NAMES)
        metadata = reader.metadata()
    assert (metadata["format"], metadata["version"]) == ("circuitcore.circuit", "3")
    assert metadata["checksum"].startswith("crc32:")
    read = safetensors.torch.load_file(tmp_path / "circuit.safetensors")
    assert_same_columns({name: read[name] for name in COLUMN_NAMES}, circuitcore.to_columns(circuit))
    assert sorted(os.listdir(tmp_path)) == ["as-str.safetensors", "circuit.safetensors"]


class PlainWrites(io.BytesIO):
    """Saved to through write(), as any stream."""


@pytest.mark.parametrize("prepare", [
    lambda stream: None,
    lambda stream: stream.write(b"before"),
    lambda stream: (stream.write(b"before"), stream.seek(2)),
    lambda stream: stream.seek(5),
    lambda stream: (stream.write(b"OLD-CONTENT"), stream.seek(0)),
], ids=["empty", "after data", "inside data", "past the end", "over data"])
def test_save_to_a_bytes_io_writes_as_write_does(prepare):
    circuit = full_circuit()
    streams = [io.BytesIO(), PlainWrites()]
    for stream in streams:
        prepare(stream)
        circuitcore.save(circuit, stream)
    assert [(s.getvalue(), s.tell()) for s in streams] == [(streams[1].getvalue(), streams[1].tell())] * 2
    streams[0].seek(-len(saved(circuit)), io.SEEK_END)
    assert fields(circuitcore.load(streams[0])) == fields(circuit)
    assert streams[0].read() == b""


def test_saves_of_one_circuit_are_the_same_bytes():
    circuit = full_circuit()
    assert len({saved(circuit) for _ in range(20)} | {saved(full_circuit())}) == 1


@pytest.mark.parametrize("gates", [0, 1, 3, 7, 8, 9, 40, 333])
def test_checksum_is_zlibs_crc32_of_the_columns(gates):
    """As docs/snapshot-format.md gives it, over columns of many lengths: the codec computes it
    64 bytes at a time by carry-less multiply, through tables for the rest."""
    circuit = build(*[rot("RX", [0.5] * (i % 5), target=(i % 3,)) for i in range(gates)])
    circuit.parameters.name = "p" * gates
    data = saved(circuit)
    start = 8 + int.from_bytes(data[:8], "little")
    header = json.loads(data[8:start])
    crc = 0
    for name, _ in circuitcore._interchange.COLUMNS:
        begin, end = header[name]["data_offsets"]
        crc = zlib.crc32(f"{name}:{header[name]['dtype']}:{end - begin};".encode(), crc)
        crc = zlib.crc32(data[start + begin:start + end], crc)
    assert header["__metadata__"]["checksum"] == f"crc32:{crc:08x}"


# Version 1 held the qubit columns as uint32, version 2 the offsets as int64.
@pytest.mark.parametrize("version", [1, 2])
def test_files_of_earlier_versions_are_read(version):
    old = (Path(__file__).parent / "data" / f"circuit-v{version}.safetensors").read_bytes()
    assert fields(circuitcore.load(io.BytesIO(old))) == fields(full_circuit())


def wide_offsets(columns):
    """The columns as version 2 held them, which a circuit too large for int32 offsets has."""
    return {name: column.long() if name.endswith("_offsets") else column
            for name, column in columns.items()}


def test_columns_with_int64_offsets_are_taken():
    circuit = full_circuit()
    columns = circuitcore.to_columns(circuit)
    assert {column.dtype for name, column in columns.items() if name.endswith("_offsets")} == {torch.int32}
    assert fields(circuitcore.from_columns(wide_offsets(columns))) == fields(circuit)


def test_accepted_column_forms():
    circuit = full_circuit()
    columns = circuitcore.to_columns(circuit)

    class Tagged(torch.Tensor):
        pass

    target = columns["target_data"]
    columns["target_data"] = torch.stack([target, target], 1).reshape(-1)[::2]  # strided
    columns["name_data"] = columns["name_data"].as_subclass(Tagged)
    columns["param_values_data"] = (-columns["param_values_data"])._neg_view()  # lazily negated
    assert fields(circuitcore.from_columns(dict(columns))) == fields(circuit)


# ---- refusals ----

def with_column(name, make):
    def change(columns):
        columns[name] = make(columns[name])
    return change


def remove(name):
    def change(columns):
        del columns[name]
    return change


def flags(*values):
    return lambda _: torch.frombuffer(bytearray(values), dtype=torch.bool)


def int32(*values):
    return lambda _: torch.tensor(values, dtype=torch.int32)


def in_wide_offsets(change):
    """`change` made to the columns with int64 offsets."""
    def changed(columns):
        columns.update(wide_offsets(columns))
        change(columns)
    return changed


def nested(*tensors, layout=torch.strided):
    with warnings.catch_warnings():  # the strided layout's "prototype stage"
        warnings.simplefilter("ignore", UserWarning)
        return torch.nested.nested_tensor(list(tensors), layout=layout)


class NotNested(torch.Tensor):
    """Denies being nested."""

    @property
    def is_nested(self):
        return False


HOSTILE_COLUMNS = [
    ("missing", remove("name_data"), "column 'name_data' is missing"),
    ("unknown", lambda columns: columns.update(extra=torch.zeros(1)), "unknown columns: 'extra'"),
    ("dtype", with_column("name_offsets", lambda t: t.float()),
     "column 'name_offsets' must have dtype torch.int32, not torch.float32"),
    # int64 name_offsets make them the columns of version 2, whose offsets are all int64.
    ("offsets of two widths", with_column("name_offsets", lambda t: t.long()),
     "column 'matrix_offsets' must have dtype torch.int64, not torch.int32"),
    ("complex dtype", with_column("matrix_data", lambda t: t.to(torch.complex64)),
     "column 'matrix_data' must have dtype torch.float64, not torch.complex64"),
    ("2-D", with_column("name_data", lambda t: t.reshape(1, -1)), "column 'name_data' must be 1-D"),
    ("0-D", with_column("num_qubits", lambda t: t[0]), "column 'num_qubits' must be 1-D"),
    ("meta", with_column("name_data", lambda t: t.to("meta")), "column 'name_data' must be a dense CPU"),
    ("sparse", with_column("matrix_data", lambda t: t.to_sparse()), "column 'matrix_data' must be a dense CPU"),
    ("nested", with_column("name_data", lambda t: nested(t, t[:1])),
     "column 'name_data' must be a dense CPU tensor, not a nested tensor on cpu"),
    ("jagged", with_column("name_data", lambda t: nested(t, t[:1], layout=torch.jagged)),
     "column 'name_data' must be a dense CPU tensor, not a nested tensor on cpu"),
    ("nested, denied", with_column("name_data", lambda t: nested(t, t[:1]).as_subclass(NotNested)),
     "column 'name_data' must be a dense CPU tensor, not a nested tensor on cpu"),
    ("offsets from 1", with_column("name_offsets", lambda t: t + 1), "column 'name_offsets' starts at 1"),
    ("decreasing", with_column("name_offsets", int32(0, 4, 2, 6)), "column 'name_offsets' decreases at 2"),
    ("negative", with_column("name_offsets", int32(0, -2, 4, 6)), "column 'name_offsets' decreases at 1"),
    ("negative int64", in_wide_offsets(with_column("name_offsets", lambda t: t - t.flip(0))),
     "column 'name_offsets' starts at -6, not 0"),
    # Negating the minimum overflows unless it wraps, as torch's own neg does.
    ("negated minimum", with_column("name_offsets", lambda _: torch._neg_view(
        torch.tensor([-(2**31), 2, 4, 6], dtype=torch.int32))),
     "column 'name_offsets' starts at -2147483648, not 0"),
    ("negated int64 minimum", in_wide_offsets(with_column(
        "name_offsets", lambda _: torch._neg_view(torch.tensor([-(2**63), 2, 4, 6])))),
     "column 'name_offsets' starts at -9223372036854775808, not 0"),
    ("short data", with_column("name_data", lambda t: t[:-1]),
     "column 'name_offsets' ends at 6, not at the data's length 5"),
    ("huge offset", with_column("name_offsets", int32(0, 2, 4, 2**31 - 1)),
     "column 'name_offsets' ends at 2147483647, not at the data's length 6"),
    ("huge int64 offset", in_wide_offsets(with_column("name_offsets", lambda t: torch.tensor([0, 2, 4, 2**62]))),
     "column 'name_offsets' ends at 4611686018427387904, not at the data's length 6"),
    ("extra flag", with_column("dagger", lambda t: torch.cat([t, t[:1]])),
     r"column 'dagger' has 4 elements, expected 3 \(one per gate"),
    ("fewer gates", with_column("rotation", lambda t: t[:2]), "column 'dagger' has 3 elements, expected 2"),
    ("flag 2", with_column("rotation", flags(1, 2, 1)), "column 'rotation' holds 2 at 1, not a flag"),
    ("two numbers", with_column("num_qubits", lambda t: torch.cat([t, t])),
     r"column 'num_qubits' has 2 elements, expected 1"),
    ("no group number", with_column("parameters_number", lambda t: t[:0]),
     "column 'parameters_number' has 0 elements, expected 1"),
    ("single value with 3", with_column("param_values_is_list", flags(0, 1, 0)),
     "column 'param_values_offsets' gives record 2 3 values, but it holds a single value"),
    ("odd matrix", with_column("matrix_data", lambda t: t[:-1]),
     "column 'matrix_data' holds an odd number of float64"),
    ("paras count", with_column("paras_values_is_list", lambda t: t[:1]),
     "column 'paras_name_offsets' has 3 elements, expected 2"),
]


@pytest.mark.parametrize("change, message", [case[1:] for case in HOSTILE_COLUMNS],
                         ids=[case[0] for case in HOSTILE_COLUMNS])
def test_hostile_columns_are_refused(change, message):
    columns = circuitcore.to_columns(full_circuit())
    change(columns)
    with pytest.raises(ValueError, match=message):
        circuitcore.from_columns(columns)


# Dense offsets are checked as the records are read, and the scans run only once a fault is
# met: the fault named must still be the first in the columns' order, not in the records'.
# Every length comes before any contents.
@pytest.mark.parametrize("changes, message", [
    # A scan's fault in an earlier column, a length's in a later one.
    ([("name_offsets", int32(0, 4, 2, 6)), ("ctrl_offsets", int32(0, 0))],
     r"column 'ctrl_offsets' has 2 elements, expected 4 \(one more than the records\)"),
    # 2**24 flags of a stride-0 column are not scanned against 2 paras.
    ([("paras_values_is_list", lambda _: flags(2)(None).expand(2**24))],
     "column 'paras_name_offsets' has 3 elements, expected 16777217"),
    # Met while reading record 0 (target) before record 1 (name): name_offsets comes first.
    ([("name_offsets", int32(0, 4, 2, 6)), ("target_offsets", int32(0, -1, 2, 3))],
     "column 'name_offsets' decreases at 2"),
    ([("target_offsets", int32(0, -1, 2, 3)), ("rotation", flags(1, 2, 1))],
     "column 'rotation' holds 2 at 1, not a flag"),
    ([("rotation", flags(1, 2, 1)), ("matrix_data", lambda t: t[:-1])],
     "column 'matrix_data' holds an odd number of float64"),
], ids=["length before scan", "expanded flags", "later record", "flag before offsets",
        "odd matrix before flags"])
def test_first_fault_in_the_columns_order_is_named(changes, message):
    columns = circuitcore.to_columns(full_circuit())
    for name, change in changes:
        with_column(name, change)(columns)
    with pytest.raises(ValueError, match=message):
        circuitcore.from_columns(columns)


FILE_DTYPES = {torch.int64: "I64", torch.int32: "I32", torch.uint8: "U8", torch.bool: "BOOL",
               torch.float64: "F64"}


def file_of(columns):
    """A version-3 file of `columns` as they are, with their checksum: damaged only inside."""
    crc = 0
    for name, _ in circuitcore._interchange.COLUMNS:
        data = columns[name].numpy().tobytes()
        label = f"{name}:{FILE_DTYPES[columns[name].dtype]}:{len(data)};"
        crc = zlib.crc32(data, zlib.crc32(label.encode(), crc))
    return safetensors.torch.save(columns, {"format": "circuitcore.circuit", "version": "3",
                                            "checksum": f"crc32:{crc:08x}"})


IN_FILES = ["offsets from 1", "decreasing", "negative", "short data", "huge offset", "extra flag",
            "fewer gates", "flag 2", "single value with 3", "odd matrix", "paras count"]


@pytest.mark.parametrize("change, message", [case[1:] for case in HOSTILE_COLUMNS if case[0] in IN_FILES],
                         ids=[case[0] for case in HOSTILE_COLUMNS if case[0] in IN_FILES])
def test_hostile_files_are_refused_as_their_columns_are(change, message):
    columns = circuitcore.to_columns(full_circuit())
    assert circuitcore.load(io.BytesIO(file_of(columns))).gates[0].name == "RX"
    change(columns)
    with pytest.raises(ValueError, match=message):
        circuitcore.load(io.BytesIO(file_of(columns)))


@pytest.mark.parametrize("columns, message", [
    ([1, 2], "columns must be a mapping from column names to tensors, not list"),
    (None, "columns must be a mapping"),
    ({**circuitcore.to_columns(build()), "rotation": [True]},
     "column 'rotation' must be a torch.Tensor, not list"),
])
def test_wrong_kinds_of_object_raise_type_error(columns, message):
    with pytest.raises(TypeError, match=message):
        circuitcore.from_columns(columns)


def test_storage_freed_by_a_later_hook_is_refused():
    """A mapping's __getitem__ frees an earlier column's memory: nothing reads it."""
    columns = circuitcore.to_columns(full_circuit())
    columns["name_data"] = columns["name_data"].clone()

    class Freeing(dict):
        def __getitem__(self, name):
            if name == "rotation":
                dict.__getitem__(self, "name_data").untyped_storage().resize_(0)
            return dict.__getitem__(self, name)

    with pytest.raises(ValueError, match="column 'name_data' reaches past the end of its storage"):
        circuitcore.from_columns(Freeing(columns))


def test_empty_column_past_its_freed_storage_is_read_as_empty():
    base = torch.zeros(10, dtype=torch.uint8)
    empty = base[5:5]  # no elements, at offset 5 of a storage then freed
    base.untyped_storage().resize_(0)
    columns = circuitcore.to_columns(full_circuit())
    columns["parameters_name"] = empty
    assert circuitcore.from_columns(columns).parameters.name == ""


def test_single_value_record_of_any_size_is_refused():
    # A size past 32 bits, in int64 offsets, from a stride-0 column that costs no memory.
    columns = wide_offsets(circuitcore.to_columns(build(rot("RX", [0.5]))))
    columns["param_values_data"] = torch.zeros(1, dtype=torch.float64).expand(2**32 + 1)
    columns["param_values_offsets"] = torch.tensor([0, 2**32 + 1])
    with pytest.raises(ValueError, match=r"column 'param_values_offsets' gives record 0 "
                       r"4294967297 values, but it holds a single value \(is_list is 0\)"):
        circuitcore.from_columns(columns)


# Each count's records need more memory than any machine this runs on, or the address space,
# has. Before they were refused, their columns were scanned: 2**32 took 19 s.
@pytest.mark.parametrize("gates, paras", [(2**40, 0), (2**62, 0), (0, 2**40), (2**36, 2**36)])
def test_records_no_allocation_could_hold_are_refused_before_any_scan(gates, paras):
    result = run_python(CHILDREN / "absurd_counts.py", gates, paras, timeout=60)
    assert result.stdout.splitlines()[:1] == ["5 3"], result.stderr[-2000:]
    assert re.fullmatch(rf"the columns hold {gates} instructions and {paras} parameters, whose "
                        r"records need more than the \d+ bytes that can be allocated\n",
                        result.stdout.split("\n", 1)[1]), result.stdout


# Few records, but what they hold, from expanded data columns, is more than any allocation
# could hold: refused as the records are, before any of it is copied.
@pytest.mark.parametrize("data, element, gates", [
    ("param_values_data", 1, 2**13), ("matrix_data", 2, 2**13), ("target_data", 1, 2**14),
    ("name_data", 1, 2**16),
])
def test_contents_no_allocation_could_hold_are_refused_before_any_copy(data, element, gates):
    result = run_python(CHILDREN / "held_contents.py", data, element, gates, timeout=60)
    assert re.fullmatch(rf"the columns hold {gates} instructions and 0 parameters, whose "
                        r"records need more than the \d+ bytes that can be allocated\n",
                        result.stdout), (result.stdout, result.stderr[-2000:])


@pytest.mark.parametrize("column, message", [
    ("param_values_data", "column 'param_values_offsets' ends at 4, not at the data's length 268435457"),
    ("name_offsets", "column 'name_offsets' has 268435457 elements, expected 3 (one more than the records)"),
])
def test_expanded_column_is_refused_before_anything_is_copied(column, message):
    result = run_python(CHILDREN / "expanded_column.py", column)
    assert result.stdout.strip() == message, result.stderr[-2000:]


class Reporting(io.BytesIO):
    """A stream whose first write() reports `count(len(data))` bytes written."""

    def __init__(self, count):
        super().__init__()
        self.count = count

    def write(self, data):
        written = super().write(data)
        count, self.count = self.count, None
        return written if count is None else count(written)


@pytest.mark.parametrize("count", [lambda n: -1, lambda n: n + 1, lambda n: 2**70],
                         ids=["negative", "one too many", "huge"])
def test_write_reporting_a_wrong_count_raises_os_error(count):
    with pytest.raises(OSError, match="write"):
        circuitcore.save(full_circuit(), Reporting(count))


class WouldBlock(io.RawIOBase):
    """A non-blocking raw stream: it takes 100 bytes, then would block (write() gives None)."""

    def __init__(self):
        self.taken = 0

    def writable(self):
        return True

    def write(self, data):
        if self.taken:
            return None
        self.taken = min(len(data), 100)
        return self.taken


class ReturnsNothing:
    """A writer that takes everything and returns None, as many hand-written ones do."""

    def __init__(self):
        self.data = b""

    def write(self, data):
        self.data += bytes(data)


def test_a_raw_stream_that_would_block_raises_blocking_io_error():
    with pytest.raises(BlockingIOError) as raised:
        circuitcore.save(full_circuit(), WouldBlock())
    assert raised.value.characters_written == 100
    writer = ReturnsNothing()
    circuitcore.save(full_circuit(), writer)
    assert fields(circuitcore.load(io.BytesIO(writer.data))) == fields(full_circuit())


def test_save_over_a_file_keeps_its_permissions(tmp_path):
    path = tmp_path / "circuit.safetensors"
    path.write_bytes(b"old")
    path.chmod(0o600)
    circuitcore.save(full_circuit(), path)
    assert path.stat().st_mode & 0o777 == 0o600
    assert fields(circuitcore.load(path)) == fields(full_circuit())


def test_a_device_is_refused_before_it_is_read():
    with pytest.raises(ValueError, match="not a circuit file: '/dev/zero' is a device"):
        circuitcore.load("/dev/zero")


def test_failed_save_to_a_path_leaves_the_good_file(tmp_path):
    path = tmp_path / "circuit.safetensors"
    result = run_python(CHILDREN / "failed_save.py", path)
    assert result.stdout.splitlines() == ["OSError 27", "True ['circuit.safetensors']"], \
        result.stderr[-2000:]


# save and qasm2.dump write a path alike: each writer with the bytes it writes.
WRITERS = {
    "save": (circuitcore.save, saved),
    "qasm2.dump": (qasm2.dump, lambda circuit: qasm2.dumps(circuit).encode()),
}
writers = pytest.mark.parametrize("write, expected", WRITERS.values(), ids=WRITERS.keys())


def small_circuit():
    return build(rot("RX", [0.5]), fixed("H", target=(1,)))


@writers
def test_a_fifo_is_written_to_not_replaced(tmp_path, write, expected):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # so that the writer's open returns
    try:
        write(small_circuit(), fifo)
        received = os.read(reader, 1 << 20)
    finally:
        os.close(reader)
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert received == expected(small_circuit())
    assert os.listdir(tmp_path) == ["fifo"]


@writers
def test_a_device_is_written_to_not_replaced(tmp_path, write, expected):
    null = tmp_path / "null"
    try:
        os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # as /dev/null
    except PermissionError:
        pytest.skip("making a device node needs root")
    write(small_circuit(), null)
    assert stat.S_ISCHR(os.lstat(null).st_mode)
    assert os.listdir(tmp_path) == ["null"]


@pytest.mark.parametrize("writer", WRITERS)
def test_dev_stdout_on_a_pipe_is_written_to(writer):
    result = run_python(CHILDREN / "stdout_on_a_pipe.py", writer)
    assert result.stdout.splitlines() == ["True"], result.stderr[-2000:]


@writers
@pytest.mark.parametrize("form", [Path, str, os.fsencode])
def test_a_missing_folder_is_named_by_the_path_given(tmp_path, write, expected, form):
    path = form(tmp_path / "absent" / "circuit")
    with pytest.raises(FileNotFoundError) as raised:
        write(small_circuit(), path)
    assert raised.value.filename == os.fspath(path)
    assert os.listdir(tmp_path) == []


@writers
def test_a_symbolic_link_stays_and_its_file_is_replaced(tmp_path, write, expected):
    (tmp_path / "file").write_bytes(b"old")
    (tmp_path / "link").symlink_to("file")
    write(small_circuit(), tmp_path / "link")
    assert os.readlink(tmp_path / "link") == "file"
    assert (tmp_path / "file").read_bytes() == expected(small_circuit())
    assert sorted(os.listdir(tmp_path)) == ["file", "link"]


@writers
def test_a_name_as_long_as_open_takes_is_written(tmp_path, write, expected):
    name = "n" * os.pathconf(tmp_path, "PC_NAME_MAX")
    write(small_circuit(), tmp_path / name)
    assert (tmp_path / name).read_bytes() == expected(small_circuit())
    assert os.listdir(tmp_path) == [name]


@writers
@pytest.mark.parametrize("existing", [True, False], ids=["file", "absent"])
@pytest.mark.parametrize("ending", ["/", "/.", "/./"])
def test_a_path_ending_in_a_folder_is_refused_as_open_refuses_it(tmp_path, write, expected,
                                                                   existing, ending):
    if existing:
        (tmp_path / "file").write_bytes(b"old")
    path = str(tmp_path / "file") + ending
    with pytest.raises(OSError) as refused_by_open:
        open(path, "wb")
    with pytest.raises(type(refused_by_open.value)):
        write(small_circuit(), path)
    assert os.listdir(tmp_path) == (["file"] if existing else [])
    if existing:
        assert (tmp_path / "file").read_bytes() == b"old"


def test_storage_shrunk_under_a_column_is_refused():
    columns = circuitcore.to_columns(full_circuit())
    shrunk = columns["param_values_data"].clone()
    shrunk.untyped_storage().resize_(8)
    columns["param_values_data"] = shrunk
    with pytest.raises(ValueError, match="column 'param_values_data' reaches past the end"):
        circuitcore.from_columns(columns)


@pytest.fixture(scope="module")
def small_file():
    return saved(full_circuit())


def test_every_truncation_is_refused(small_file):
    for size in range(len(small_file)):
        with pytest.raises(ValueError):
            circuitcore.load(io.BytesIO(small_file[:size]))


def test_every_flipped_bit_is_refused(small_file):
    for bit in range(len(small_file) * 8):
        damaged = bytearray(small_file)
        damaged[bit // 8] ^= 1 << (bit % 8)
        with pytest.raises(ValueError):
            circuitcore.load(io.BytesIO(bytes(damaged)))


def other_file(metadata, columns=None):
    return safetensors.torch.save(columns or circuitcore.to_columns(full_circuit()), metadata)


def header_claims(size):
    def make(data):
        return size(data).to_bytes(8, "little") + data[8:]
    return make


def named_twice(data):
    """The file with its header's first key, `__metadata__`, written twice."""
    size = int.from_bytes(data[:8], "little")
    header = b'{"__metadata__":{},' + data[9:8 + size]
    return len(header).to_bytes(8, "little") + header + data[8 + size:]


@pytest.mark.parametrize("make, message", [
    (lambda data: b"", "it is empty"),
    (named_twice, "the header names '__metadata__' twice"),
    (header_claims(lambda data: len(data)), "not a circuit file, or a damaged one"),
    (header_claims(lambda data: 2**63), "not a circuit file, or a damaged one"),
    (lambda data: b"\x00" * 64, "not a circuit file, or a damaged one"),
    (lambda data: other_file(None), "its format is None"),
    (lambda data: other_file({"format": "other", "version": "1"}), "its format is 'other'"),
    (lambda data: other_file({"format": "circuitcore.circuit", "version": "4", "checksum": ""}),
     "circuit file of version '4'; this circuitcore reads versions 1 to 3"),
    (lambda data: other_file({"format": "circuitcore.circuit", "version": "3"}), "no checksum"),
    (lambda data: other_file({"format": "circuitcore.circuit", "version": "3",
                              "checksum": "crc32:00000000"}), "checksum of its columns does not match"),
    # Version 2's offsets were int64.
    (lambda data: other_file({"format": "circuitcore.circuit", "version": "2", "checksum": ""}),
     r"column 'name_offsets' is I32 of shape \[4\], not 1-D I64"),
    (lambda data: other_file({"format": "circuitcore.circuit", "version": "3", "checksum": ""},
                             {"name_data": torch.zeros(1, dtype=torch.uint8)}),
     "column 'num_qubits' is missing"),
], ids=["empty", "key twice", "header past the end", "huge header", "zeros", "no metadata", "other format",
        "other version", "no checksum", "wrong checksum", "version 2 dtypes", "missing columns"])
def test_other_files_are_refused(small_file, make, message):
    with pytest.raises(ValueError, match=message):
        circuitcore.load(io.BytesIO(make(small_file)))


def header_text_replaced(data, old, new):
    """The file with the first `old` in its header replaced by `new`, its length made to match."""
    size = int.from_bytes(data[:8], "little")
    header = data[8:8 + size]
    assert old in header
    header = header.replace(old, new, 1)
    return len(header).to_bytes(8, "little") + header + data[8 + size:]


# The header's text is the file's: bytes that are no UTF-8, and characters that would change how
# the message shows, appear escaped, in a message that still names the fault.
@pytest.mark.parametrize("replaced, shown", [
    ([(b'"rotation"', b'"rot\xffx"')], "unknown columns: 'rot\\xffx'"),
    ([(b'"dagger"', b'"\xff"'), (b'"rotation"', b'"\xff"')], "the header names '\\xff' twice"),
    ([(b'"circuitcore.circuit"', b'"\xe2\x80\xaeother"')],
     "its format is '\\xe2\\x80\\xaeother', not 'circuitcore.circuit'"),
    ([(b'"shape"', b'"sh\xc3"')], "a tensor has the field 'sh\\xc3'"),
    ([(b'"BOOL"', b'"B\xe2\x82L"')], "column 'dagger' is B\\xe2\\x82L of shape [3], not 1-D BOOL"),
], ids=["unknown column", "key twice", "format", "field", "dtype"])
def test_header_text_in_messages_is_escaped(small_file, replaced, shown):
    data = small_file
    for old, new in replaced:
        data = header_text_replaced(data, old, new)
    with pytest.raises(ValueError) as refused:
        circuitcore.load(io.BytesIO(data))
    assert type(refused.value) is ValueError
    assert shown in str(refused.value)


@pytest.fixture(scope="module")
def large_file():
    """A file of over 1 MiB."""
    gates = [("RX", [i % 5], [], [0.5 + i], True) for i in range(30_000)]
    data = saved(ct.gates_to_circuit_data(gates, 5))
    assert len(data) > 1 << 20
    return data


def byte_of(data, column, index):
    """Where element `index` of an int32, int64 or float64 column starts in the file."""
    size = int.from_bytes(data[:8], "little")
    entry = json.loads(data[8:8 + size])[column]
    return 8 + size + entry["data_offsets"][0] + (4 if entry["dtype"] == "I32" else 8) * index


# The reader would refuse the first and take the second: the checksum must speak first in both.
@pytest.mark.parametrize("column", ["name_offsets", "param_values_data"])
def test_damaged_large_file_reports_its_checksum(large_file, column):
    assert circuitcore.to_columns(circuitcore.load(io.BytesIO(large_file)))["rotation"].numel() == 30_000
    damaged = bytearray(large_file)
    damaged[byte_of(large_file, column, 1000) + 6] ^= 0x40
    with pytest.raises(ValueError, match="checksum of its columns does not match"):
        circuitcore.load(io.BytesIO(bytes(damaged)))


# A 1 GiB file that its first bytes refuse is refused having read no more than those.
@pytest.mark.parametrize("start, message", [
    ("zeros", "the header is not the JSON safetensors writes (expected '{')"),
    ("good file", "the tensors' data_offsets do not end at the end of the file"),
    ("claims more", "the header claims more than the file holds"),
    ("claims the file", "the header goes on after its object"),
])
def test_a_huge_file_its_header_refuses_is_not_read_in(tmp_path, start, message):
    result = run_python(CHILDREN / "huge_sparse_file.py", tmp_path / "sparse", start)
    assert result.stdout.splitlines() == [
        f"not a circuit file, or a damaged one: {message}", "grew by less than 64 MiB"], \
        result.stderr[-2000:]


def test_column_of_another_dtype_in_a_file_is_refused():
    columns = circuitcore.to_columns(full_circuit())
    columns["num_qubits"] = columns["num_qubits"].int()
    damaged = other_file({"format": "circuitcore.circuit", "version": "3", "checksum": ""}, columns)
    with pytest.raises(ValueError, match=r"column 'num_qubits' is I32 of shape \[1\], not 1-D I64"):
        circuitcore.load(io.BytesIO(damaged))


@pytest.mark.parametrize("call, message", [
    (lambda: circuitcore.load(object()), "file must be a path or a binary stream, not object"),
    (lambda: circuitcore.load(io.StringIO("text")), "the stream gave str, not bytes"),
    (lambda: circuitcore.save(full_circuit(), object()), "file must be a path or a binary stream"),
    (lambda: circuitcore.save(None, io.BytesIO()), "incompatible function arguments"),
    (lambda: circuitcore.to_columns([]), "incompatible function arguments"),
])
def test_wrong_arguments_raise_type_error(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_missing_file_raises_as_open_does(tmp_path):
    with pytest.raises(FileNotFoundError):
        circuitcore.load(tmp_path / "absent")


# ---- other processes ----

def rebuilt_fields(kind, payload):
    """In a worker: the fields of the circuit sent as columns or as saved bytes."""
    if kind == "columns":
        return fields(circuitcore.from_columns(payload))
    return fields(circuitcore.load(io.BytesIO(payload)))


def torch_pickle_failure():
    """Why this torch cannot pickle a tensor with plain pickle, or None: torch 2.5 on CPython
    3.13 fails on every tensor (its pickler sets a read-only attribute), whatever its dtype."""
    try:
        pickle.dumps(torch.zeros(1))
    except AttributeError as error:
        return f"this torch cannot pickle any tensor with plain pickle: {error}"
    return None


needs_plain_tensor_pickle = pytest.mark.skipif(torch_pickle_failure() is not None,
                                               reason=str(torch_pickle_failure()))


@needs_plain_tensor_pickle
def test_columns_pickle_with_plain_pickle():
    circuit = full_circuit()
    columns = pickle.loads(pickle.dumps(circuitcore.to_columns(circuit)))
    assert fields(circuitcore.from_columns(columns)) == fields(circuit)


def gloo_rank(rank, port, results):
    """One of two gloo processes: rank 0 sends the columns, as objects and as tensors."""
    import torch.distributed as dist
    dist.init_process_group("gloo", init_method=f"tcp://127.0.0.1:{port}", rank=rank,
                            world_size=2, timeout=datetime.timedelta(seconds=60))
    try:
        circuit = build(*[rot("RY", [0.1 * i], target=(i % 7,)) for i in range(50)], num_qubits=7)
        circuit.gates[3].target = [2**32 - 1]
        mine = circuitcore.to_columns(circuit) if rank == 0 else None
        objects = [mine]
        dist.broadcast_object_list(objects, src=0)
        as_tensors = {}
        for name, column in objects[0].items():
            tensor = column.clone() if rank == 0 else torch.empty_like(column)
            dist.broadcast(tensor, src=0)
            as_tensors[name] = tensor
        results.put((rank, [fields(circuitcore.from_columns(received))
                            for received in (objects[0], as_tensors)], fields(circuit)))
    finally:
        dist.destroy_process_group()


@needs_plain_tensor_pickle  # broadcast_object_list pickles the columns
def test_columns_cross_torch_distributed_on_gloo(monkeypatch):
    if "ASAN_OPTIONS" in os.environ:  # no exit-time leak report from the workers
        monkeypatch.setenv("ASAN_OPTIONS", os.environ["ASAN_OPTIONS"] + ":detect_leaks=0")
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    context = multiprocessing.get_context("spawn")
    results = context.Queue()
    ranks = [context.Process(target=gloo_rank, args=(rank, port, results)) for rank in (0, 1)]
    for process in ranks:
        process.start()
    try:
        received = sorted(results.get(timeout=180) for _ in ranks)
    finally:
        for process in ranks:
            process.join(timeout=30)
            if process.is_alive():
                process.kill()
    for rank, rebuilt, sent in received:
        assert rebuilt == [sent, sent], rank


# from_columns runs the mapping's hooks from Python, outside the module, and a thread of 1 MiB
# is too small for CPython's own C recursion limit there. to_columns and save run no hook: an
# argument that only answers pybind11's conduit is refused before it is asked
# (tests/test_recursion.py).
@pytest.mark.parametrize("entry, stack", [("load", 1 << 20), ("from_columns", 8 << 20)])
def test_hooks_reentering_the_snapshot_raise_recursion_error(entry, stack):
    result = run_python(CHILDREN / "snapshot_recursion.py", entry, stack)
    assert result.stdout.splitlines() == ["RecursionError", "1"], result.stderr[-2000:]


def test_circuits_sent_to_spawned_workers(monkeypatch):
    if "ASAN_OPTIONS" in os.environ:  # no exit-time leak report from the workers
        monkeypatch.setenv("ASAN_OPTIONS", os.environ["ASAN_OPTIONS"] + ":detect_leaks=0")
    circuits = [full_circuit(), build(num_qubits=0),
                build(*[rot("RY", [0.1 * i], target=(i % 7,)) for i in range(500)])]
    jobs = [(kind, circuitcore.to_columns(c) if kind == "columns" else saved(c))
            for c in circuits for kind in ("columns", "bytes")]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.starmap(rebuilt_fields, jobs)
    assert results == [fields(c) for c in circuits for _ in ("columns", "bytes")]


# ---- circuits as they are, through multiprocessing's own pickler ----

def sent_circuit():
    circuit = full_circuit()
    circuit.bind_parameters_cpp_tensor(torch.zeros(1, 6))
    return circuit


def echo(inbox, outbox):
    outbox.put(inbox.get(timeout=60))


def test_a_circuit_crosses_a_torch_multiprocessing_queue():
    context = torch.multiprocessing.get_context("forkserver")  # no fork of a threaded process
    inbox, outbox = context.Queue(), context.Queue()
    child = context.Process(target=echo, args=(inbox, outbox))
    child.start()
    try:
        inbox.put(sent_circuit())
        received = outbox.get(timeout=60)  # a circuit that cannot be sent would never come
    finally:
        child.join(timeout=60)
        if child.is_alive():
            child.kill()
    assert type(received) is ct.CircuitData
    assert fields(received) == fields(full_circuit())
    assert circuitcore.to_gate_tuples(received) == circuitcore.to_gate_tuples(full_circuit())
    assert ct.infer_batch_size_cpp(received) == 0  # the binding state does not travel
    # The pickler multiprocessing uses, and only that one.
    with pytest.raises(TypeError, match="cannot pickle 'circuitcore.types.CircuitData' object"):
        pickle.dumps(sent_circuit())
    with pytest.raises(TypeError, match="cannot pickle 'circuitcore.types.CircuitData' object"):
        copy.deepcopy(sent_circuit())


class Circuits(torch.utils.data.Dataset):
    """Circuits of 1 to 4 gates."""

    def __len__(self):
        return 4

    def __getitem__(self, index):
        return build(*[rot("RY", [0.1 * k], target=(k % 3,)) for k in range(index + 1)])


def test_dataloader_workers_return_circuits():
    # A worker that cannot send its item leaves the loader waiting: the timeout fails it.
    loader = torch.utils.data.DataLoader(Circuits(), batch_size=None, num_workers=2, timeout=60,
                                         multiprocessing_context="forkserver")
    received = list(loader)
    assert [fields(c) for c in received] == [fields(Circuits()[i]) for i in range(4)]
    assert [circuitcore.to_gate_tuples(c) for c in received] == [
        circuitcore.to_gate_tuples(Circuits()[i]) for i in range(4)]
