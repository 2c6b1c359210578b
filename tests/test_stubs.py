"""The stubs beside the module describe the built module, and a typed example and the
README's quickstart check against them, with mypy and with basedpyright, both strict."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from helpers import child_environment

ROOT = pathlib.Path(__file__).resolve().parent.parent
# mypy's checks read the stubs, not the build: the sanitized run, ten times slower, skips them.
static_check = pytest.mark.skipif(bool(os.environ.get("CIRCUITCORE_SANITIZED")),
                                  reason="a static check; `make test` runs it")

sys.path.insert(0, str(ROOT / "tools"))
import generate_stubs  # noqa: E402


def run(*args, cwd):
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, cwd=cwd)


@pytest.mark.parametrize("module", generate_stubs.MODULES)
def test_stubs_are_up_to_date(module):
    stubs = generate_stubs.PACKAGE / f"{module}.pyi"
    assert stubs.read_text() == generate_stubs.generate(module), (
        "stubs differ from the built module: run `make stubs`")


@static_check
def test_stubtest_agrees_with_modules(tmp_path):
    result = run("mypy.stubtest", "circuitcore",
                 "--allowlist", str(ROOT / "tools" / "stubtest-allowlist.txt"), cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


EXAMPLE = ROOT / "examples" / "typed_usage.py"


def quickstart(folder):
    block = re.search(r"## Quickstart.*?```python\n(.*?)```",
                      (ROOT / "README.md").read_text(), re.S).group(1)
    source = folder / "quickstart.py"
    source.write_text(block)
    return source


def mypy_strict(source, folder):
    return run("mypy", "--strict", "--cache-dir", str(folder / "cache"), str(source), cwd=folder)


def pyright_strict(source, folder):
    # basedpyright brings node and pyright in its wheels: it needs no network.
    (folder / "pyrightconfig.json").write_text(
        json.dumps({"typeCheckingMode": "strict", "pythonVersion": "3.13"}))
    copied = folder / source.name
    if copied != source:
        shutil.copy(source, copied)
    out = subprocess.run([sys.executable, "-m", "basedpyright", "--pythonpath", sys.executable,
                          copied.name], capture_output=True, text=True, cwd=folder)
    return out


@static_check
@pytest.mark.parametrize("checker", [mypy_strict, pyright_strict])
@pytest.mark.parametrize("source", [lambda folder: EXAMPLE, quickstart],
                         ids=["typed_usage", "quickstart"])
def test_typed_code_checks(tmp_path, checker, source):
    result = checker(source(tmp_path), tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_typed_example_runs():
    result = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True,
                            env=child_environment())
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize(
    "line, complaint",
    [
        ("ct.count_gate_cpp(circuit, 3)", "arg-type"),
        ("ct.count_gate_cpp(circuit, arg1='RX')", "call-arg"),
        ("x: str = ct.infer_batch_size_cpp(circuit)", "assignment"),
        ("circuit.gates[0].target = 'ab'", "assignment"),
        ("circuit.gates[0].rotation = 'x'", "assignment"),
        ("circuit.gates[0].name = 3", "assignment"),
        ("circuit.gates = iter(circuit.gates)", "assignment"),
        ("ct.count_gate_cpp(circuit, memoryview(b'RX'))", "arg-type"),
        ("circuit.bind_parameters_cpp(['a'])", "arg-type"),
        ("ct.gates_to_circuit_data([3], 1)", "type-var"),
        ("ct.gates_to_circuit_data((('H', [0], [], None, False),), 1)", "arg-type"),
        ("x: int = circuit.gates[0].param.values", "assignment"),
        ("import circuitcore\nx: tuple[int] = circuitcore.to_gate_tuples(circuit)[0]",
         "assignment"),
    ],
)
@static_check
def test_stubs_reject_misuse(tmp_path, line, complaint):
    source = tmp_path / "misuse.py"
    source.write_text(
        "import circuitcore.types as ct\n"
        "circuit = ct.gates_to_circuit_data([], 1)\n"
        f"{line}\n")
    result = run("mypy", "--cache-dir", str(tmp_path / "cache"), str(source), cwd=tmp_path)
    assert result.returncode == 1
    assert f"[{complaint}]" in result.stdout
