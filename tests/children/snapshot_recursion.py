"""Hooks that enter the snapshot again, level after level, end in RecursionError
(tests/test_snapshot.py):

    snapshot_recursion.py ENTRY STACK

calls ENTRY (load or from_columns) on a thread of STACK bytes with an argument whose hook
calls it again; prints what ended the recursion, then loads a file to show the module works."""

import io
import sys
import threading

import circuitcore

from child_helpers import build, rot

entry, stack = sys.argv[1], int(sys.argv[2])
sys.setrecursionlimit(1_000_000)
circuit = build(rot("RX", [0.5]))
columns = circuitcore.to_columns(circuit)
data = io.BytesIO()
circuitcore.save(circuit, data)


class Buffer(bytearray):
    def __buffer__(self, flags):
        deeper()
        return super().__buffer__(flags)


class Stream:
    def read(self):
        return Buffer(data.getvalue())


class Columns(dict):
    def __getitem__(self, name):
        deeper()
        return dict.__getitem__(self, name)


def deeper():
    ENTRIES[entry]()


ENTRIES = {
    "load": lambda: circuitcore.load(Stream()),
    "from_columns": lambda: circuitcore.from_columns(Columns(columns)),
}


def run():
    try:
        deeper()
    except RecursionError:
        print("RecursionError")


threading.stack_size(stack)
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(len(circuitcore.load(io.BytesIO(data.getvalue())).gates))
