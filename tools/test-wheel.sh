#!/usr/bin/env bash
# Checks the release files given as arguments, the wheel `make wheel` made and the sdist `make
# sdist` made. The wheel: manylinux, its version and requirement name .venv's torch, torch's
# libraries left out and found through the run path; installed into a new environment whose
# torch lives in another site-packages, by the public version from a folder index, it runs the
# demo away from the source tree. The sdist: it requires the supported torch range, marked
# dynamic; a wheel built from it without isolation requires .venv's torch and works there.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PY=$ROOT/.venv/bin/python

WHEEL=$(realpath "$1")
SDIST=$(realpath "$2")

"$PY" - "$WHEEL" "$SDIST" <<'CHECK'
import pathlib, re, sys, tarfile, tomllib, zipfile
import torch
from packaging.specifiers import SpecifierSet

wheel_path, sdist_path = map(pathlib.Path, sys.argv[1:])
table = tomllib.loads(pathlib.Path("pyproject.toml").read_text())["tool"]["circuitcore"]
torch_version = str(torch.__version__).split("+")[0]
version = f"{table['version']}+torch{torch_version}"

# The lowest tag the build supports is auditwheel's to find; it must be a manylinux one.
name = re.fullmatch(r"circuitcore-(.+)-cp313-cp313-manylinux_(\d+)_(\d+)_x86_64\.whl",
                    wheel_path.name)
assert name, f"not a manylinux wheel for CPython 3.13: {wheel_path.name}"
assert name[1] == version, (name[1], version)
with zipfile.ZipFile(wheel_path) as wheel:
    names = wheel.namelist()
    metadata = wheel.read(f"circuitcore-{version}.dist-info/METADATA").decode().splitlines()
for needed in (f"Version: {version}", f"Requires-Dist: torch=={torch_version}",
               *(f"Requires-Dist: {r}" for r in table["requires"]),
               "Requires-Python: <3.14,>=3.13", "License-Expression: MIT"):
    assert needed in metadata, f"wheel metadata lacks {needed!r}"
assert not any(line.startswith("Dynamic:") for line in metadata), "a wheel has no Dynamic"
for member in ("circuitcore/__init__.py", "circuitcore/_built_with.py", "circuitcore/types.pyi",
               "circuitcore/_interchange.pyi", "circuitcore/py.typed"):
    assert member in names, f"wheel lacks {member}"
assert any(n.startswith("circuitcore/types.cpython-313-") for n in names), "no extension"
assert any(n.endswith(".dist-info/licenses/LICENSE") for n in names), "no license file"
# auditwheel grafts the libraries it does not exclude into circuitcore.libs.
assert not any(n.startswith("circuitcore.libs/") for n in names), "libraries grafted in"
print(f"wheel {wheel_path.name}: ok (glibc {name[2]}.{name[3]} or newer, "
      f"requires torch=={torch_version})")

with tarfile.open(sdist_path) as sdist:
    pkg_info = sdist.extractfile(f"circuitcore-{table['version']}/PKG-INFO").read().decode()
fields = pkg_info.split("\n\n")[0].splitlines()
requires = [line.removeprefix("Requires-Dist: ") for line in fields
            if line.startswith("Requires-Dist: ")]
assert f"Version: {table['version']}" in fields, fields
assert "Dynamic: Requires-Dist" in fields, "the sdist's requirements are not marked dynamic"
metadata_version = next(line for line in fields if line.startswith("Metadata-Version: "))
assert tuple(map(int, metadata_version.split()[1].split("."))) >= (2, 2), metadata_version
torch_requirement = [r for r in requires if r.startswith("torch")]
assert torch_requirement and SpecifierSet(torch_requirement[0][5:]) == SpecifierSet(
    table["supported-torch"]), requires
assert requires[1:] == table["requires"], requires
print(f"sdist {sdist_path.name}: ok (requires {', '.join(requires)}, dynamic)")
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
# A folder index, as a project's own wheel index: the public version finds the labelled wheel.
# torch is already there, so pip fetches nothing.
mkdir "$WORK/index"
cp "$WHEEL" "$WORK/index/"
"$WORK/env/bin/python" -m pip install --quiet --no-index --find-links "$WORK/index" \
    "circuitcore==$("$PY" -c 'import tomllib; print(tomllib.load(open("pyproject.toml", "rb"))["tool"]["circuitcore"]["version"])')"
cp examples/demo.py "$WORK/"
smoke() {
    env -u PYTHONPATH -u LD_LIBRARY_PATH "$WORK/env/bin/python" - "$WORK" "$1" <<'CHECK'
import importlib.metadata, sys
import torch
import circuitcore
import circuitcore.types as t
work, version = sys.argv[1:]
assert t.__file__.startswith(f"{work}/env/"), t.__file__
assert torch.__file__.startswith(f"{work}/torch-site/"), torch.__file__
assert circuitcore.__version__ == importlib.metadata.version("circuitcore") == version, version
assert circuitcore.built_for_torch == str(torch.__version__).split("+")[0]
c = t.gates_to_circuit_data([("RX", [0], [], [0.5], True)], 1)
assert c.gates[0].param.value == 0.5
print(f"installed {version}: {t.__file__} beside torch from {torch.__file__}")
CHECK
}
(cd "$WORK" && env -u PYTHONPATH -u LD_LIBRARY_PATH "$WORK/env/bin/python" demo.py | tail -n 3)
smoke "$(basename "$WHEEL" | cut -d- -f2)"

# The sdist as a package index serves it, built by .venv's pip without isolation: pip checks
# that the wheel's version is the sdist's.
mkdir "$WORK/sdist-index"
cp "$SDIST" "$WORK/sdist-index/"
env -u CIRCUITCORE_TORCH_LABEL "$PY" -m pip wheel --quiet --no-index --find-links "$WORK/sdist-index" \
    --no-build-isolation --no-deps --wheel-dir "$WORK/from-sdist" circuitcore
FROM_SDIST=$(ls "$WORK"/from-sdist/circuitcore-*.whl)
"$PY" - "$FROM_SDIST" <<'CHECK'
import sys, zipfile
import torch
with zipfile.ZipFile(sys.argv[1]) as wheel:
    metadata = next(n for n in wheel.namelist() if n.endswith(".dist-info/METADATA"))
    fields = wheel.read(metadata).decode().splitlines()
needed = f"Requires-Dist: torch=={str(torch.__version__).split('+')[0]}"
assert needed in fields, f"the wheel from the sdist lacks {needed!r}"
print(f"wheel from the sdist: {sys.argv[1].rsplit('/', 1)[1]}, {needed}")
CHECK
"$WORK/env/bin/python" -m pip install --quiet --no-index --force-reinstall --no-deps "$FROM_SDIST"
smoke "$(basename "$FROM_SDIST" | cut -d- -f2)"
