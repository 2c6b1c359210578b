#!/usr/bin/env bash
# What a user outside the repo does: installs the project from source, without build
# isolation, into a fresh environment that holds only another torch release ($OTHER_TORCH,
# the oldest supported one in CI). Checked there: an isolated build stops with what to do; the
# installed wheel requires the supported range; the suite passes against it, less the slow tests that
# reach nothing a torch release changes (marked same_on_every_torch); the demo works; so
# does a `pip install --target` folder on PYTHONPATH; and .venv's build, made for another
# torch, is refused at import with both releases named.
#
# `tools/ci/test-install.sh --prepare FOLDER` only makes that environment, in FOLDER: it is a
# download of several GB, which CI makes while .venv is made; OTHER_TORCH_ENV=FOLDER then
# runs the checks in it (once: circuitcore is installed there).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
PY=$ROOT/.venv/bin/python
: "${OTHER_TORCH:?set OTHER_TORCH to the torch release to build against}"
: "${PIP_VERSION:?set PIP_VERSION to the pip release to use}"

prepare() {  # folder: the environment, with the build's and the suite's requirements
    "$(tools/dev/find-python.sh)" -m venv "$1"
    "$1/bin/python" -m pip install --quiet "pip==$PIP_VERSION"
    "$1/bin/python" -m pip install --quiet "torch==$OTHER_TORCH"
    "$1/bin/python" -m pip install --quiet --group "$ROOT/pyproject.toml:build" \
        --group "$ROOT/pyproject.toml:test"
}
if [ "${1:-}" = --prepare ]; then
    prepare "$2"
    exit
fi

WORK=$(mktemp -d)
ENV=$(realpath -m "${OTHER_TORCH_ENV:-$WORK/env}")
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK" "$ENV"' EXIT
# The source as a clone has it: the files git tracks, as they are in the work tree.
mkdir "$WORK/src"
git ls-files -z | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 cp --parents -t "$WORK/src"

[ -n "${OTHER_TORCH_ENV:-}" ] || prepare "$ENV"
ENV_PY=$ENV/bin/python
# pip's default, an isolated build, cannot see this torch: it must stop with what to do. It
# waits mostly on fetching the build requirements, so it runs beside the real build, from a
# copy of its own (both would build in the source's build folder).
cp -r "$WORK/src" "$WORK/src-isolated"
"$ENV_PY" -m pip install --quiet "$WORK/src-isolated" > "$WORK/isolated.log" 2>&1 &
isolated=$!
"$ENV_PY" -m pip install --quiet --no-build-isolation "$WORK/src"
if wait "$isolated"; then
    echo "an isolated build succeeded without torch" >&2; exit 1
fi
grep -q "error: circuitcore builds against the torch already installed .* python -m build --no-isolation, where SOURCE is .*by name\.$" \
    "$WORK/isolated.log" || { cat "$WORK/isolated.log"; exit 1; }
echo "isolated build refused: $(grep -o 'error: circuitcore builds.*' "$WORK/isolated.log")"
# The suite, from the source copy, against the installed package and this torch. What a torch
# release changes is the build (the one source with torch's headers, the libraries it links,
# the C++ ABI every source is compiled with) and the tensor paths: every test of those runs.
# Left out: the files that reach no tensor (recursion guards, views, gate tuples, OpenQASM 2,
# the conversion fuzz), the children that exhaust memory, the interpreter version check and
# the static checks (which read the stubs): the ABI changes only libstdc++'s own types there,
# which the tests that run reach as well.
# One worker per core it may run on, at most four: each holds a torch. The distributed example
# is left out: about one run in six on two busy cores, torch 2.5.0's destroy_process_group never
# returns after the example's barrier (a stack taken in the hang stops there); the columns it
# sends are plain tensors, and the snapshot's spawned-worker test sends them under this torch.
(cd "$WORK/src" && env -u PYTHONPATH -u LD_LIBRARY_PATH "$ENV_PY" -m pytest -q -p no:cacheprovider \
    -n "$(( $(nproc) < 4 ? $(nproc) : 4 ))" -m "not same_on_every_torch" \
    --deselect tests/packaging/test_examples.py::test_distributed_example_rebuilds_on_the_other_rank)
# The second build reuses the first one's build folder in the source.
"$ENV_PY" -m pip install --quiet --no-build-isolation --no-deps --target "$WORK/target" "$WORK/src"
# .venv's build, next to nothing: imported by the other torch.
mkdir "$WORK/venv-build"
cp -r "$("$PY" -c 'import circuitcore, os; print(os.path.dirname(circuitcore.__file__))')" \
    "$WORK/venv-build/"
VENV_TORCH=$("$PY" -c 'import torch; print(str(torch.__version__).split("+")[0])')

cp examples/demo.py "$WORK/"
cd "$WORK"
export -n PYTHONPATH LD_LIBRARY_PATH
"$ENV_PY" demo.py > demo.out
tail -n 3 demo.out
"$ENV_PY" - "$WORK" "$ENV" "$OTHER_TORCH" <<'CHECK'
import importlib.metadata, sys, tomllib
import torch
from packaging.requirements import Requirement
import circuitcore.types as t
work, env, other = sys.argv[1:]
with open(f"{work}/src/pyproject.toml", "rb") as f:
    table = tomllib.load(f)["tool"]["circuitcore"]
runtime, supported = table["requires"], table["supported-torch"]
assert t.__file__.startswith(f"{env}/"), t.__file__
assert str(torch.__version__).split("+")[0] == other, torch.__version__
requires = importlib.metadata.requires("circuitcore")
# An unlabelled build requires the range: a cached copy never makes pip swap a torch. Compared
# as requirements: the metadata may order a range's clauses otherwise.
def parsed(lines):
    return [(r.name, r.specifier) for r in map(Requirement, lines)]
assert parsed(requires) == parsed([f"torch{supported}", *runtime]), requires
c = t.gates_to_circuit_data([("RX", [0], [], [0.5], True)], 1)
assert c.gates[0].param.value == 0.5
print(f"built against torch {other} from source: {t.__file__}; requires {requires}")
CHECK
PYTHONPATH="$WORK/target" "$ENV_PY" - "$WORK" <<'CHECK'
import sys
import circuitcore.types as t
assert t.__file__.startswith(f"{sys.argv[1]}/target/"), t.__file__
t.gates_to_circuit_data([("H", [0], [], None, False)], 1)
print(f"--target folder on PYTHONPATH: {t.__file__}")
CHECK
PYTHONPATH="$WORK/venv-build" "$ENV_PY" - "$VENV_TORCH" "$OTHER_TORCH" <<'CHECK'
import sys
built, found = sys.argv[1:]
try:
    import circuitcore.types
except ImportError as error:
    message = str(error)
else:
    sys.exit("a build for another torch imported")
expected = f"circuitcore was built against torch {built}, but the torch that imports is {found} ("
assert message.startswith(expected), message
print(f"another torch refused: {message}")
CHECK
