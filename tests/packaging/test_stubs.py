"""The stubs beside the module describe the built module; a typed example and the README's
quickstart and typing example check against them, and the misuse in type_checks/ is refused,
in one run each of mypy and basedpyright, both strict."""

import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def static_check(test):
    """The static checks read the stubs, not the build: neither the sanitizers nor another torch
    release change what they check."""
    return pytest.mark.same_on_every_torch(pytest.mark.same_under_sanitizers(test))


sys.path.insert(0, str(ROOT / "tools" / "dev"))
import generate_stubs  # noqa: E402


def run(*args, cwd):
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, cwd=cwd)


@pytest.mark.same_under_sanitizers
@pytest.mark.parametrize("module", generate_stubs.MODULES)
def test_stubs_are_up_to_date(module):
    stubs = generate_stubs.PACKAGE / f"{module}.pyi"
    assert stubs.read_text() == generate_stubs.generate(module), (
        "stubs differ from the built module: run `make stubs`")


@static_check
def test_stubtest_agrees_with_modules(tmp_path):
    # It compares the stubs' signatures with the modules', and no stub names torch: skipping
    # torch's stubs saves most of its time (the checks below read them).
    config = tmp_path / "mypy.ini"
    config.write_text("[mypy]\n[mypy-torch.*]\nfollow_imports = skip\n")
    result = run("mypy.stubtest", "circuitcore", "--mypy-config-file", str(config),
                 "--allowlist", str(ROOT / "tools" / "dev" / "stubtest-allowlist.txt"), cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


EXAMPLE = ROOT / "examples" / "typed_usage.py"
MISUSE = ROOT / "tests" / "type_checks" / "misuse.py"


def readme_examples(folder):
    """The first python block of the README's quickstart and of its type-checking section, each
    as a file."""
    readme = (ROOT / "README.md").read_text()
    sources = []
    for heading, name in [("Quickstart", "quickstart.py"), ("Type checking", "typing_example.py")]:
        block = re.search(rf"## {heading}\n.*?```python\n(.*?)```", readme, re.S).group(1)
        sources.append(folder / name)
        sources[-1].write_text(block)
    return sources


def mypy_cache():
    """Outside the source tree, kept between runs, one per environment: mypy reads torch's
    stubs once, not on every run."""
    base = pathlib.Path(os.environ.get("XDG_CACHE_HOME") or pathlib.Path.home() / ".cache")
    environment = hashlib.sha256(sys.prefix.encode()).hexdigest()[:16]
    return base / "circuitcore" / f"mypy-{environment}"


def mypy_strict(sources, folder):
    # --strict warns of unused ignores: a misuse line that stops failing fails the run.
    return run("mypy", "--strict", "--cache-dir", str(mypy_cache()), *map(str, sources),
               cwd=folder)


def pyright_strict(sources, folder):
    # Only its own ignore comments, each of which must be needed. basedpyright brings node
    # and pyright in its wheels: it needs no network.
    (folder / "pyrightconfig.json").write_text(json.dumps({
        "typeCheckingMode": "strict", "pythonVersion": "3.13",
        "enableTypeIgnoreComments": False, "reportUnnecessaryTypeIgnoreComment": "error"}))
    return run("basedpyright", "--pythonpath", sys.executable, *map(str, sources), cwd=folder)


@static_check
@pytest.mark.parametrize("checker", [mypy_strict, pyright_strict])
def test_typed_code_checks_and_misuse_is_refused(tmp_path, checker):
    result = checker([EXAMPLE, *readme_examples(tmp_path), MISUSE], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
