"""from_columns of few records whose expanded data columns hold more than any allocation could
(tests/test_snapshot.py): prints the MemoryError.

    held_contents.py DATA_COLUMN ELEMENT GATES"""

import resource
import sys

import torch

import circuitcore

from child_helpers import expanded_columns, status_bytes

data, element, gates = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
columns = expanded_columns(gates)
for name in columns:  # offsets of int64, as version 2 has them, reach past int32
    if name.endswith("_offsets"):
        columns[name] = torch.zeros(1, dtype=torch.int64).expand(columns[name].numel())
# Each record holds as many elements as one may; together they pass the address space.
each = 2**32 - 1
columns[data.replace("_data", "_offsets")] = torch.arange(gates + 1, dtype=torch.int64) * each
columns[data] = torch.zeros(1, dtype=columns[data].dtype).expand(gates * each * element)
limit = status_bytes("VmData") + (512 << 20)  # a copy of the first record would take 4 GiB or more
resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))
try:
    circuitcore.from_columns(columns)
except MemoryError as error:
    print(error)
