"""The build's choice of torch: the one the building Python imports, within the supported
range, or a stop that says what to do."""

import importlib.util
import pathlib
import subprocess
import sys
import tomllib

import pytest
import torch

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "tools" / "torch_build.py"
PYPROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())
SUPPORTED = PYPROJECT["tool"]["circuitcore"]["supported-torch"]
BUILD_REQUIRES = " ".join(PYPROJECT["build-system"]["requires"])
TORCH_VERSION = str(torch.__version__).split("+")[0]
HOW_TO_BUILD = (
    f"Install a torch release in {SUPPORTED} and the build requirements ({BUILD_REQUIRES}, and "
    "cmake and ninja unless the system has them), then build without isolation: "
    "pip install --no-build-isolation ."
)


@pytest.fixture
def torch_build():
    spec = importlib.util.spec_from_file_location("torch_build", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_reports_the_importable_torch():
    out = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True,
                         check=True)
    folder, abi, version = out.stdout.splitlines()
    assert pathlib.Path(folder) == pathlib.Path(torch.__file__).parent
    assert abi == str(int(torch._C._GLIBCXX_USE_CXX11_ABI))
    assert version == TORCH_VERSION


def test_without_torch_the_build_stops_with_what_to_do():
    # The base interpreter, isolated from this environment, has no torch: as in an isolated
    # build environment.
    probe = subprocess.run([sys._base_executable, "-I", "-c", "import torch"],
                           capture_output=True)
    if probe.returncode == 0:
        pytest.skip("the base interpreter has a torch of its own")
    out = subprocess.run([sys._base_executable, "-I", str(SCRIPT)], capture_output=True,
                         text=True)
    assert out.returncode == 1
    assert out.stdout == ""
    assert out.stderr.strip() == (
        "circuitcore builds against the torch already installed beside the Python that builds "
        "it, and none imports in this build environment (No module named 'torch'); an isolated "
        "build environment, pip's default, never has one. " + HOW_TO_BUILD
    )


def test_torch_outside_the_range_stops_the_build(torch_build, monkeypatch):
    monkeypatch.setattr(torch_build, "_settings",
                        lambda: (f">{TORCH_VERSION}", PYPROJECT["build-system"]["requires"]))
    with pytest.raises(torch_build.TorchNotUsable) as info:
        torch_build.installed_torch()
    assert str(info.value) == (
        f"torch {TORCH_VERSION} ({pathlib.Path(torch.__file__).parent}) is outside the releases "
        f"circuitcore builds against (>{TORCH_VERSION}). "
        + HOW_TO_BUILD.replace(SUPPORTED, f">{TORCH_VERSION}")
    )
    with pytest.raises(SystemExit, match=f"^error: torch {TORCH_VERSION} "):
        torch_build.dynamic_metadata({}, {})


def test_wheel_requires_exactly_the_torch_it_was_built_against(torch_build):
    assert torch_build.dynamic_metadata({}, {}) == {
        "dependencies": [f"torch=={TORCH_VERSION}", "safetensors>=0.8"]
    }


def test_locked_torch_is_in_the_supported_range():
    from packaging.specifiers import SpecifierSet

    locked = [p for p in PYPROJECT["dependency-groups"]["dev"] if str(p).startswith("torch==")]
    assert locked == [f"torch=={TORCH_VERSION}"]
    assert TORCH_VERSION in SpecifierSet(SUPPORTED)
