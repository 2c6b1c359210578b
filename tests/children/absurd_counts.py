"""Records no allocation could hold are refused before any scan (tests/test_snapshot.py):

    absurd_counts.py GATES PARAS

rebuilds a small circuit from expanded columns, then prints why from_columns refused columns
of GATES instructions and PARAS parameters."""

import sys

import circuitcore

from child_helpers import expanded_columns

gates, paras = map(int, sys.argv[1:])
rebuilt = circuitcore.from_columns(expanded_columns(5, 3))
print(len(rebuilt.gates), len(rebuilt.parameters.paras))
try:
    circuitcore.from_columns(expanded_columns(gates, paras))
except MemoryError as error:
    print(error)
