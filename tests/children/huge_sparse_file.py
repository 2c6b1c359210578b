"""A 1 GiB file its first bytes refuse is not read in (tests/test_snapshot.py):

    huge_sparse_file.py PATH START

writes START (zeros, good file, claims more or claims the file) at the head of PATH, a hole to
1 GiB after it; prints why load refused it, and whether the resident size grew by 64 MiB."""

import io
import os
import resource
import sys

import circuitcore

from child_helpers import build, rot

path, start = sys.argv[1], sys.argv[2]
stream = io.BytesIO()
circuitcore.save(build(rot("RX", [0.5])), stream)
good = stream.getvalue()
with open(path, "wb") as file:
    file.write({"zeros": b"", "good file": good, "claims more": (2**40).to_bytes(8, "little"),
                "claims the file": (2**30 - 8).to_bytes(8, "little") + good[8:]}[start])
os.truncate(path, 1 << 30)  # a hole to 1 GiB: read in, every page costs memory
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    circuitcore.load(path)
except ValueError as error:
    print(error)
print("grew by", "less" if (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) << 10
      < 64 << 20 else "more", "than 64 MiB")
