"""A save that fails halfway leaves the good file (tests/test_snapshot.py):

    failed_save.py PATH

saves a small circuit to PATH, then a circuit too large for the file size limit over it;
prints the error number and whether PATH and its folder are as they were."""

import os
import sys

import circuitcore

from child_helpers import build, limit_file_size, rot

path = sys.argv[1]
circuitcore.save(build(rot("RX", [0.5])), path)
good = open(path, "rb").read()
limit_file_size(len(good) + 100)
try:
    circuitcore.save(build(*[rot("RX", [0.5])] * 1000), path)
except OSError as error:
    print("OSError", error.errno)
print(open(path, "rb").read() == good, sorted(os.listdir(os.path.dirname(path))))
