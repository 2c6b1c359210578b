"""The stubs beside the module describe the built module, and a typed example checks
against them."""

import os
import pathlib
import subprocess
import sys

import pytest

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


@static_check
def test_typed_example_checks(tmp_path):
    result = run("mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
                 str(ROOT / "examples" / "typed_usage.py"), cwd=tmp_path)
    assert result.returncode == 0, result.stdout


@pytest.mark.parametrize(
    "line, complaint",
    [
        ("ct.count_gate_cpp(circuit, 3)", "arg-type"),
        ("ct.count_gate_cpp(circuit, arg1='RX')", "call-arg"),
        ("x: str = ct.infer_batch_size_cpp(circuit)", "assignment"),
        ("circuit.gates[0].target = 'ab'", "assignment"),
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
