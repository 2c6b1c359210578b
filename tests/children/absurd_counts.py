"""Records no allocation could hold are refused before any scan (tests/test_snapshot.py):

    absurd_counts.py GATES PARAS

rebuilds a small circuit from expanded columns, then prints why from_columns refused columns
of GATES instructions and PARAS parameters."""

import sys

import torch

import circuitcore

from child_helpers import build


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


gates, paras = map(int, sys.argv[1:])
rebuilt = circuitcore.from_columns(expanded_columns(5, 3))
print(len(rebuilt.gates), len(rebuilt.parameters.paras))
try:
    circuitcore.from_columns(expanded_columns(gates, paras))
except MemoryError as error:
    print(error)
