#!/usr/bin/env bash
# Checks the wheel given as argument (its metadata names the torch it was built with), installs
# it into a new environment whose torch lives in another site-packages, and runs the demo and a
# smoke check there, away from the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PY=$ROOT/.venv/bin/python

WHEEL=$(realpath "$1")

"$PY" - "$WHEEL" <<'CHECK'
import sys, zipfile
import torch
with zipfile.ZipFile(sys.argv[1]) as wheel:
    names = wheel.namelist()
    metadata = next(n for n in names if n.endswith(".dist-info/METADATA"))
    text = wheel.read(metadata).decode()
built_with = str(torch.__version__).split("+")[0]
for needed in (f"Requires-Dist: torch=={built_with}", "Requires-Python: <3.14,>=3.13",
               "License-Expression: MIT"):
    assert needed in text.splitlines(), f"metadata lacks {needed!r}"
for member in ("circuitcore/__init__.py", "circuitcore/_built_with.py", "circuitcore/types.pyi",
               "circuitcore/py.typed"):
    assert member in names, f"wheel lacks {member}"
assert any(n.startswith("circuitcore/types.cpython-313-") for n in names), "no extension"
assert any(n.endswith(".dist-info/licenses/LICENSE") for n in names), "no license file"
print(f"wheel metadata and contents: ok (requires torch=={built_with})")
CHECK

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$("$PY" -c 'import sys; print(sys._base_executable)')" -m venv "$WORK/env"
purelib() { "$1" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])'; }
# The other site-packages: .venv's, but for circuitcore, added by a .pth file.
mkdir "$WORK/torch-site"
for entry in "$(purelib "$PY")"/*; do
    case "$(basename "$entry")" in circuitcore*) ;; *) ln -s "$entry" "$WORK/torch-site/" ;; esac
done
echo "$WORK/torch-site" > "$(purelib "$WORK/env/bin/python")/torch-elsewhere.pth"
# torch is already there, so pip fetches nothing.
"$WORK/env/bin/python" -m pip install --quiet --no-index "$WHEEL"
cp examples/demo.py "$WORK/"
cd "$WORK"
env -u PYTHONPATH -u LD_LIBRARY_PATH "$WORK/env/bin/python" demo.py
env -u PYTHONPATH -u LD_LIBRARY_PATH "$WORK/env/bin/python" -c "
import torch
import circuitcore.types as t
assert t.__file__.startswith('$WORK/env/'), t.__file__
assert torch.__file__.startswith('$WORK/torch-site/'), torch.__file__
c = t.gates_to_circuit_data([('RX', [0], [], [0.5], True)], 1)
print('installed wheel:', t.__file__, 'beside torch from', torch.__file__, 'value', c.gates[0].param.value)
"
