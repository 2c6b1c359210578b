"""A dump that fails halfway leaves the file that was there (tests/test_qasm2.py,
tests/test_qasm3_write.py):

    failed_dump.py PATH [qasm2|qasm3]

writes "kept" to PATH, then dumps a circuit too large for the file size limit over it; prints
the error number and whether PATH and its folder are as they were."""

import importlib
import os
import sys

from child_helpers import limit_file_size, rotations

path = sys.argv[1]
writer = importlib.import_module("circuitcore." + (sys.argv[2] if len(sys.argv) > 2 else "qasm2"))
with open(path, "w") as file:
    file.write("kept")
limit_file_size(64 << 10)
circuit = rotations(20_000)
try:
    writer.dump(circuit, path)
except OSError as error:
    print("OSError", error.errno)
print(open(path).read() == "kept", sorted(os.listdir(os.path.dirname(path))))
