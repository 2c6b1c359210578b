#!/usr/bin/env bash
# Checks the release files given as arguments, the wheel `make wheel` made and the sdist `make
# sdist` made. The wheel: manylinux, its version and requirement name .venv's torch, torch's
# libraries left out and found through the run path; installed into a new environment whose
# torch lives in another site-packages, by the public version from a folder index, it runs the
# demo away from the source tree. The sdist: it requires the supported torch range, marked
# dynamic; installed by name from a folder index with pip and with uv, each with its own
# cache, it builds and works, and a second environment takes the kept wheel without a torch swap.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
PY=$ROOT/.venv/bin/python

WHEEL=$(realpath "$1")
SDIST=$(realpath "$2")

"$PY" - "$WHEEL" "$SDIST" <<'CHECK'
import pathlib, re, sys, tarfile, tomllib, zipfile
import torch
from packaging.metadata import Metadata
from packaging.requirements import Requirement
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
    metadata = Metadata.from_email(wheel.read(f"circuitcore-{version}.dist-info/METADATA"))
assert str(metadata.version) == version, metadata.version
# A labelled wheel names its torch in its version, and requires exactly that one.
assert [str(r) for r in metadata.requires_dist or []] == [
    f"torch=={torch_version}", *table["requires"]], metadata.requires_dist
assert metadata.requires_python == SpecifierSet("<3.14,>=3.13"), metadata.requires_python
assert metadata.license_expression == "MIT", metadata.license_expression
assert not metadata.dynamic, f"a wheel has no Dynamic: {metadata.dynamic}"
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
    pkg_info = sdist.extractfile(f"circuitcore-{table['version']}/PKG-INFO").read()
metadata = Metadata.from_email(pkg_info)
requires = [Requirement(str(r)) for r in metadata.requires_dist or []]
assert str(metadata.version) == table["version"], metadata.version
assert metadata.dynamic == ["requires-dist"], "the sdist's requirements are not marked dynamic"
assert tuple(map(int, metadata.metadata_version.split("."))) >= (2, 2), metadata.metadata_version
assert requires[0].name == "torch" and requires[0].specifier == SpecifierSet(
    table["supported-torch"]), requires
assert [str(r) for r in requires[1:]] == table["requires"], requires
print(f"sdist {sdist_path.name}: ok (requires {', '.join(map(str, requires))}, dynamic)")
CHECK

WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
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

# The sdist, as a package index serves it.
VERSION=$("$PY" -c 'import tomllib; print(tomllib.load(open("pyproject.toml", "rb"))["tool"]["circuitcore"]["version"])')
mkdir "$WORK/sdist-index"
cp "$SDIST" "$WORK/sdist-index/"
# uv, as the README's uv lines install: its own cache, by name from the sdist index. uv counts
# only what an environment's own site-packages holds, and no linked metadata folder, so .venv's
# packages (torch, the build requirements) are linked in there, their metadata copied.
# It runs beside the pip checks below, each build waiting less on the other's serial steps.
uv_checks() {
    UV=$ROOT/.venv/bin/uv
    for uv_env in uv-env uv-env2; do
        "$UV" venv --quiet --python "$("$PY" -c 'import sys; print(sys._base_executable)')" "$WORK/$uv_env"
        site=$(purelib "$WORK/$uv_env/bin/python")
        for entry in "$WORK"/torch-site/*; do
            case "$entry" in *.dist-info) cp -r "$(readlink "$entry")" "$site/" ;;
                             *) ln -s "$(readlink "$entry")" "$site/" ;; esac
        done
        env -u CIRCUITCORE_TORCH_LABEL -u UV_NO_CACHE -u UV_FIND_LINKS "$UV" pip install \
            --python "$WORK/$uv_env/bin/python" --no-index --find-links "$WORK/sdist-index" \
            --cache-dir "$WORK/uv-cache" --no-build-isolation "circuitcore==$VERSION" \
            > "$WORK/$uv_env.log" 2>&1 || { cat "$WORK/$uv_env.log"; exit 1; }
        grep -q "^ + circuitcore==$VERSION$" "$WORK/$uv_env.log" || { cat "$WORK/$uv_env.log"; exit 1; }
        if [ "$uv_env" = uv-env2 ]; then
            if grep -q "Built circuitcore" "$WORK/$uv_env.log"; then
                echo "uv: the second environment built circuitcore again"
            else
                echo "uv: the second environment took the kept wheel, torch unchanged"
            fi
        fi
        if grep -q "^ [-+] torch==" "$WORK/$uv_env.log"; then
            cat "$WORK/$uv_env.log"; echo "uv changed torch" >&2; exit 1
        fi
        # A plain install imports without a word (torch warns when numpy is missing).
        env -u PYTHONPATH -u LD_LIBRARY_PATH "$WORK/$uv_env/bin/python" -c \
            'import circuitcore, circuitcore.types as t; t.gates_to_circuit_data([], 1); print("uv:", circuitcore.__file__)' \
            2> "$WORK/import.err"
        [ ! -s "$WORK/import.err" ] || { cat "$WORK/import.err"; exit 1; }
    done
}
uv_checks > "$WORK/uv.log" 2>&1 &
uv_checks_job=$!
# pip installs it by name without --no-cache-dir, into a cache of the test's own: it builds a
# wheel (whose version must be the sdist's) and keeps it.
by_name() {  # python, log: pip's install by name from the sdist index, into the test's cache
    "$1" -m pip uninstall --quiet --yes circuitcore 2>&1 | { grep -v "not installed" || true; }
    env -u CIRCUITCORE_TORCH_LABEL -u PIP_NO_CACHE_DIR -u PIP_FIND_LINKS "$1" -m pip install \
        --no-index --find-links "$WORK/sdist-index" --cache-dir "$WORK/pip-cache" \
        --no-build-isolation "circuitcore==$VERSION" > "$2" 2>&1 || { cat "$2"; exit 1; }
}
by_name "$WORK/env/bin/python" "$WORK/built.log"
CACHED=$(find "$WORK/pip-cache/wheels" -name "circuitcore-$VERSION-*.whl")
[ -n "$CACHED" ] || { cat "$WORK/built.log"; echo "pip kept no wheel" >&2; exit 1; }
smoke "$VERSION"
# The cache case: a second environment takes the kept wheel. Built elsewhere, it may be for
# another torch: its requirement must be the supported range, which any torch the
# environment has in that range meets, so that pip keeps that torch; the import check then
# names the rebuild (tests/packaging/test_import_checks.py).
"$("$PY" -c 'import sys; print(sys._base_executable)')" -m venv "$WORK/env2"
echo "$WORK/torch-site" > "$(purelib "$WORK/env2/bin/python")/torch-elsewhere.pth"
by_name "$WORK/env2/bin/python" "$WORK/cached.log"
"$PY" - "$CACHED" "$WORK/cached.log" <<'CHECK'
import pathlib, sys, tomllib, zipfile
from packaging.metadata import Metadata
from packaging.requirements import Requirement
from packaging.specifiers import SpecifierSet

wheel_path, log_path = map(pathlib.Path, sys.argv[1:])
table = tomllib.loads(pathlib.Path("pyproject.toml").read_text())["tool"]["circuitcore"]
log = log_path.read_text()
assert f"Using cached {wheel_path.name}" in log, log
assert "Building wheel" not in log and "Collecting torch" not in log, log
installed = [line for line in log.splitlines() if line.startswith("Installing collected")]
assert installed == ["Installing collected packages: circuitcore"], installed
with zipfile.ZipFile(wheel_path) as wheel:
    name = next(n for n in wheel.namelist() if n.endswith(".dist-info/METADATA"))
    metadata = Metadata.from_email(wheel.read(name))
torch_requirement = Requirement(str(metadata.requires_dist[0]))
assert torch_requirement.name == "torch" and torch_requirement.specifier == SpecifierSet(
    table["supported-torch"]), metadata.requires_dist
print(f"cached wheel {wheel_path.name}: taken by name without a build, requires "
      f"{torch_requirement}, torch kept")
CHECK
"$WORK/env2/bin/python" -c 'import circuitcore.types'
wait "$uv_checks_job" || { cat "$WORK/uv.log"; exit 1; }
cat "$WORK/uv.log"
