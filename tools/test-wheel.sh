#!/usr/bin/env bash
# Installs the wheel given as argument into a new, empty environment (which gets torch as the
# wheel's dependency) and runs the demo and a smoke check there, away from the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PY=$ROOT/.venv/bin/python

WHEEL=$(realpath "$1")

"$PY" - "$WHEEL" <<'CHECK'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as wheel:
    names = wheel.namelist()
    metadata = next(n for n in names if n.endswith(".dist-info/METADATA"))
    text = wheel.read(metadata).decode()
for needed in ("Requires-Dist: torch==2.14.1", "Requires-Python: <3.14,>=3.13"):
    assert needed in text, f"metadata lacks {needed!r}"
for member in ("circuitcore/__init__.py", "circuitcore/types.pyi", "circuitcore/py.typed"):
    assert member in names, f"wheel lacks {member}"
assert any(n.startswith("circuitcore/types.cpython-313-") for n in names), "no extension"
print("wheel metadata and contents: ok")
CHECK

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$PY" -c 'import sys; print(sys._base_executable)' > "$WORK/base"
"$(cat "$WORK/base")" -m venv "$WORK/env"
"$WORK/env/bin/python" -m pip install --quiet "$WHEEL"
cp examples/demo.py "$WORK/"
cd "$WORK"
env -u PYTHONPATH -u LD_LIBRARY_PATH "$WORK/env/bin/python" demo.py
env -u PYTHONPATH -u LD_LIBRARY_PATH "$WORK/env/bin/python" -c "
import circuitcore.types as t
assert t.__file__.startswith('$WORK/env/'), t.__file__
c = t.gates_to_circuit_data([('RX', [0], [], [0.5], True)], 1)
print('installed wheel:', t.__file__, 'value', c.gates[0].param.value)
"
