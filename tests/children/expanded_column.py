"""An expanded column is refused before anything is copied (tests/test_snapshot.py):

    expanded_column.py COLUMN

expands COLUMN of a small circuit's columns to 2**28 + 1 elements, limits the data segment to
far less than a copy would take, and prints why from_columns refused the columns."""

import resource
import sys

import torch

import circuitcore

from child_helpers import build, rot, status_bytes

columns = circuitcore.to_columns(build(rot("RX", [0.5]), rot("U3", [1, 2, 3])))
columns[sys.argv[1]] = torch.zeros(1, dtype=columns[sys.argv[1]].dtype).expand(2**28 + 1)
limit = status_bytes("VmData") + (512 << 20)  # far less than the 2 GiB a copy would take
resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))
try:
    circuitcore.from_columns(columns)
except ValueError as error:
    print(error)
