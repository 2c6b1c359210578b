"""What the programs in this folder share: the tests' circuit helpers, a circuit of many
rotations, expanded columns of any length, the process's sizes as /proc reports them, and the
limits they run under."""

import re
import resource
import signal
import sys
from pathlib import Path

import torch

import circuitcore
import circuitcore.types as ct

# The tests' helpers, one folder up: a forked child has their folder on its path already, an
# interpreter started afresh or by hand has not.
TESTS = str(Path(__file__).resolve().parent.parent)
if TESTS not in sys.path:
    sys.path.append(TESTS)

from helpers import build, fixed, rot  # noqa: E402

__all__ = ["AddressSpaceLimit", "build", "expanded_columns", "fixed", "limit_file_size", "rot",
           "rotations", "status_bytes", "warm_up_exceptions"]


def rotations(count, name="RX"):
    """`count` gates `name` of the one value 0.5, on qubits 0 to 4 in turn."""
    return ct.gates_to_circuit_data([(name, [i % 5], [], [0.5], True) for i in range(count)], 5)


def warm_up_exceptions():
    """The C++ runtime allocates its per-thread exception state at the first exception; glibc
    aborts if that happens under a memory limit, so one is raised and caught first."""
    try:
        ct.gates_to_circuit_data([("H", ["not a qubit"], [], None, False)], 1)
    except RuntimeError:
        pass


def status_bytes(field):
    """A size in /proc/self/status, in bytes: VmSize is the address space, VmData the data."""
    with open("/proc/self/status") as status:
        return int(re.search(rf"{field}:\s+(\d+)", status.read()).group(1)) * 1024


class AddressSpaceLimit:
    """Within `with`, the address space ends at `limit` bytes; after it, the limit is as it
    was. A class, not a generator: leaving calls no more code than the restore."""

    def __init__(self, limit):
        self.limit = limit

    def __enter__(self):
        self.soft, self.hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (self.limit, self.hard))

    def __exit__(self, *exception):
        resource.setrlimit(resource.RLIMIT_AS, (self.soft, self.hard))


def limit_file_size(limit):
    """From now on a file ends at `limit` bytes: a write past it fails with EFBIG."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))


def expanded_columns(gates, paras=0):
    """Columns that agree on `gates` instructions and `paras` parameters, each one element
    expanded (stride 0), which costs no memory at any length: every record empty, every flag
    set."""
    columns = circuitcore.to_columns(build(num_qubits=1))
    for name, column in columns.items():
        count = paras if name.startswith("paras") else gates
        if name.endswith("_offsets"):
            columns[name] = torch.zeros(1, dtype=column.dtype).expand(count + 1)
        elif name in ("rotation", "dagger", "param_values_is_list", "paras_values_is_list"):
            columns[name] = torch.ones(1, dtype=torch.bool).expand(count)
    return columns
