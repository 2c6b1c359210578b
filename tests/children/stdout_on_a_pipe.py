"""/dev/stdout on a pipe is written to (tests/test_snapshot.py):

    stdout_on_a_pipe.py WRITER

writes a small circuit with WRITER (save or qasm2.dump) to /dev/stdout while stdout is a pipe;
prints whether the pipe received the writer's bytes."""

import io
import os
import sys

import circuitcore
from circuitcore import qasm2

from child_helpers import build, fixed, rot

circuit = build(rot("RX", [0.5]), fixed("H", target=(1,)))
stream = io.BytesIO()
circuitcore.save(circuit, stream)
write, expected = {"save": (circuitcore.save, stream.getvalue()),
                   "qasm2.dump": (qasm2.dump, qasm2.dumps(circuit).encode())}[sys.argv[1]]
read_end, write_end = os.pipe()
kept = os.dup(1)
os.dup2(write_end, 1)  # stdout on a pipe, as in `python script.py | reader`
os.close(write_end)
try:
    write(circuit, "/dev/stdout")
finally:
    os.dup2(kept, 1)
print(os.read(read_end, 1 << 20) == expected)
