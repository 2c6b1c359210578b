"""The build's choice of torch: the one the building Python imports, within the supported
range, or a stop that says what to do."""

import importlib.util
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tomllib

import pytest
import torch

from helpers import other_interpreters

# Nothing here imports circuitcore, so the sanitizers change nothing these tests check; a test
# that calls the module belongs in another file.
pytestmark = pytest.mark.same_under_sanitizers

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "tools" / "build" / "torch_build.py"
PYPROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())
SUPPORTED = PYPROJECT["tool"]["circuitcore"]["supported-torch"]
VERSION = PYPROJECT["tool"]["circuitcore"]["version"]
RUNTIME_REQUIRES = PYPROJECT["tool"]["circuitcore"]["requires"]
BUILD_REQUIRES = " ".join(PYPROJECT["dependency-groups"]["build"])
TORCH_VERSION = str(torch.__version__).split("+")[0]
HOW_TO_BUILD = (
    f"Install a torch release in {SUPPORTED} and the build requirements ({BUILD_REQUIRES}; "
    "cmake and ninja may be the system's), then build without isolation: "
    "pip install --no-build-isolation SOURCE, uv pip install --no-build-isolation SOURCE, or "
    "python -m build --no-isolation, where SOURCE is a circuitcore source folder, its sdist or "
    "circuitcore by name."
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
    folder, abi, version, _ = out.stdout.splitlines()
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


def wrong_python(version, python):
    return (f"circuitcore builds for CPython 3.13; this build runs CPython {version} ({python}): "
            "install it into an environment made with CPython 3.13 (python3.13 -m venv, or uv "
            "venv --python 3.13).")


# Another Python has no torch either: the stop must name the Python, in the build's script
# and in the metadata hook, which pip runs before it reads requires-python.
@pytest.mark.parametrize("version, python", sorted(other_interpreters().items()) or
                         [pytest.param(None, None, marks=pytest.mark.skip("no other CPython"))])
def test_another_python_is_named_before_torch(version, python):
    blocked = f"import sys\nsys.modules['torch'] = None\nsys.path.insert(0, {str(SCRIPT.parent)!r})\n"
    script = subprocess.run(
        [python, "-I", "-c", blocked + f"import runpy\nrunpy.run_path({str(SCRIPT)!r}, "
         "run_name='__main__')\n"], capture_output=True, text=True)
    hook = subprocess.run(
        [python, "-I", "-c", blocked + "import torch_build\n"
         "torch_build.Provider().dynamic_metadata({}, {})\n"], capture_output=True, text=True)
    assert (script.returncode, script.stdout, script.stderr.strip()) == (
        1, "", wrong_python(version, python))
    assert (hook.returncode, hook.stderr.strip()) == (1, "error: " + wrong_python(version, python))


def test_the_checked_python_is_the_one_the_project_requires(torch_build):
    from packaging.specifiers import SpecifierSet

    from circuitcore._requirements import PYTHON_VERSION

    required = SpecifierSet(PYPROJECT["project"]["requires-python"])
    major, minor = torch_build.PYTHON
    around = [f"{major}.{minor - 1}.99", f"{major}.{minor}.0", f"{major}.{minor}.99",
              f"{major}.{minor + 1}.0"]
    assert list(required.filter(around)) == around[1:3]
    assert PYTHON_VERSION == torch_build.PYTHON


def outside_the_range(torch_build, monkeypatch):
    monkeypatch.setattr(torch_build, "_settings",
                        lambda: (f">{TORCH_VERSION}", PYPROJECT["dependency-groups"]["build"]))


def test_torch_outside_the_range_stops_the_build(torch_build, monkeypatch):
    outside_the_range(torch_build, monkeypatch)
    monkeypatch.delenv("CIRCUITCORE_UNSUPPORTED_TORCH", raising=False)
    with pytest.raises(torch_build.NotBuildable) as info:
        torch_build.installed_torch()
    assert str(info.value) == (
        f"torch {TORCH_VERSION} ({pathlib.Path(torch.__file__).parent}) is outside the releases "
        f"circuitcore builds against (>{TORCH_VERSION}). "
        + HOW_TO_BUILD.replace(SUPPORTED, f">{TORCH_VERSION}")
        + f" To build against torch {TORCH_VERSION} anyway, at your own risk: "
        f"CIRCUITCORE_UNSUPPORTED_TORCH={TORCH_VERSION}."
    )
    with pytest.raises(SystemExit, match=f"^error: torch {TORCH_VERSION} "):
        provider(torch_build, "wheel").dynamic_metadata({}, {})


@pytest.mark.parametrize("allowed", ["1", "2.4.0", f"{TORCH_VERSION}.1", "yes"])
def test_only_the_named_release_may_be_outside_the_range(torch_build, monkeypatch, allowed):
    outside_the_range(torch_build, monkeypatch)
    monkeypatch.setenv("CIRCUITCORE_UNSUPPORTED_TORCH", allowed)
    with pytest.raises(torch_build.NotBuildable, match="is outside the releases"):
        torch_build.installed_torch()


def test_a_packager_may_build_against_a_release_outside_the_range(torch_build, monkeypatch,
                                                                   capsys):
    outside_the_range(torch_build, monkeypatch)
    monkeypatch.setenv("CIRCUITCORE_UNSUPPORTED_TORCH", TORCH_VERSION)
    folder, _, version = torch_build.installed_torch()
    assert (folder, version) == (pathlib.Path(torch.__file__).parent, TORCH_VERSION)
    assert capsys.readouterr().err == (
        f"warning: building against torch {TORCH_VERSION}, outside the releases circuitcore is "
        f"checked against (>{TORCH_VERSION}), because "
        f"CIRCUITCORE_UNSUPPORTED_TORCH={TORCH_VERSION}: the suite has not run against it\n"
    )


def provider(torch_build, state):
    hooks = torch_build.Provider()
    hooks.build_state(state)
    return hooks


@pytest.mark.parametrize("state", ["wheel", "editable", "metadata_wheel", "metadata_editable"])
def test_unlabelled_wheel_requires_the_supported_range(torch_build, monkeypatch, state):
    # A cached or indexed build may reach an environment with another torch: the installer
    # must keep that torch, not swap it for this one.
    monkeypatch.delenv("CIRCUITCORE_TORCH_LABEL", raising=False)
    assert provider(torch_build, state).dynamic_metadata({}, {}) == {
        "version": VERSION,
        "dependencies": [f"torch{SUPPORTED}", *RUNTIME_REQUIRES],
    }


def test_labelled_wheel_requires_exactly_its_torch(torch_build, monkeypatch):
    monkeypatch.setenv("CIRCUITCORE_TORCH_LABEL", "1")
    assert provider(torch_build, "wheel").dynamic_metadata({}, {}) == {
        "version": f"{VERSION}+torch{TORCH_VERSION}",
        "dependencies": [f"torch=={TORCH_VERSION}", *RUNTIME_REQUIRES],
    }


def test_wheel_outside_the_range_requires_exactly_its_torch(torch_build, monkeypatch):
    # The range would not hold the torch it was built for.
    outside_the_range(torch_build, monkeypatch)
    monkeypatch.delenv("CIRCUITCORE_TORCH_LABEL", raising=False)
    monkeypatch.setenv("CIRCUITCORE_UNSUPPORTED_TORCH", TORCH_VERSION)
    assert provider(torch_build, "wheel").dynamic_metadata({}, {})["dependencies"][0] == (
        f"torch=={TORCH_VERSION}")


@pytest.mark.parametrize("label, version", [("1", f"{VERSION}+torch{TORCH_VERSION}"),
                                            ("0", VERSION), ("", VERSION)])
def test_the_torch_label_names_the_release_in_the_version(torch_build, monkeypatch, label,
                                                          version):
    monkeypatch.setenv("CIRCUITCORE_TORCH_LABEL", label)
    assert provider(torch_build, "wheel").dynamic_metadata({}, {})["version"] == version
    out = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True,
                         check=True)
    assert out.stdout.splitlines()[3] == version


def test_a_torch_label_other_than_0_or_1_stops_the_build(torch_build, monkeypatch):
    monkeypatch.setenv("CIRCUITCORE_TORCH_LABEL", "torch")
    with pytest.raises(SystemExit, match="^error: CIRCUITCORE_TORCH_LABEL is 1 or 0, not 'torch'$"):
        provider(torch_build, "wheel").dynamic_metadata({}, {})


def test_an_sdist_requires_the_range_without_importing_torch(tmp_path):
    # The base interpreter, isolated from this environment, as in an isolated build: the hook
    # must not need torch or packaging there.
    code = (
        "import sys, json\n"
        f"sys.path.insert(0, {str(SCRIPT.parent)!r})\n"
        "sys.modules['torch'] = None\n"
        "import torch_build\n"
        "hooks = torch_build.Provider()\n"
        "hooks.build_state('sdist')\n"
        "print(json.dumps([hooks.dynamic_metadata({}, {}), hooks.dynamic_wheel({})]))\n"
    )
    out = subprocess.run([sys._base_executable, "-I", "-c", code], capture_output=True,
                         text=True, env={"CIRCUITCORE_TORCH_LABEL": "1"})
    assert out.returncode == 0, out.stderr
    metadata, dynamic = json.loads(out.stdout)
    assert metadata == {"version": VERSION,
                        "dependencies": [f"torch{SUPPORTED}", *RUNTIME_REQUIRES]}
    assert dynamic == {"dependencies": True}


def test_locked_torch_is_in_the_supported_range():
    # The lock's torch, not the running one: the suite also runs against a user's own torch.
    from packaging.specifiers import SpecifierSet

    locked = [p for p in PYPROJECT["dependency-groups"]["dev"] if str(p).startswith("torch==")]
    assert len(locked) == 1
    assert locked[0].removeprefix("torch==") in SpecifierSet(SUPPORTED)


def test_the_running_torch_is_in_the_supported_range():
    from packaging.specifiers import SpecifierSet

    assert TORCH_VERSION in SpecifierSet(SUPPORTED)


@pytest.mark.parametrize("allowed", [None, TORCH_VERSION])
def test_configure_outside_the_range(tmp_path, allowed):
    # The source with a range that leaves out the running torch: CMake stops, or, with the
    # packager's variable naming that torch, configures and shows the warning.
    source = tmp_path / "source"
    for name in ("CMakeLists.txt", "pyproject.toml"):
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_text((ROOT / name).read_text())
    for folder in ("src", "tools"):
        shutil.copytree(ROOT / folder, source / folder)
    pyproject = source / "pyproject.toml"
    pyproject.write_text(pyproject.read_text().replace(
        f'supported-torch = "{SUPPORTED}"', f'supported-torch = ">{TORCH_VERSION}"'))
    # CMake is no sanitized program: no preloaded runtime.
    env = {k: v for k, v in os.environ.items()
           if k not in ("CIRCUITCORE_UNSUPPORTED_TORCH", "LD_PRELOAD")}
    if allowed:
        env["CIRCUITCORE_UNSUPPORTED_TORCH"] = allowed
    bin_folder = pathlib.Path(sys.executable).parent
    out = subprocess.run(
        [bin_folder / "cmake", "-S", source, "-B", tmp_path / "build", "-G", "Ninja",
         f"-DCMAKE_MAKE_PROGRAM={bin_folder / 'ninja'}", f"-DPython_EXECUTABLE={sys.executable}"],
        capture_output=True, text=True, env=env)
    log = " ".join((out.stdout + out.stderr).split())
    if allowed:
        assert out.returncode == 0, log
        assert (f"warning: building against torch {TORCH_VERSION}, outside the releases "
                f"circuitcore is checked against (>{TORCH_VERSION})") in log
        built_with = (tmp_path / "build" / "_built_with.py").read_text()
        assert f'TORCH_VERSION = "{TORCH_VERSION}"' in built_with
    else:
        assert out.returncode != 0
        assert f"torch {TORCH_VERSION} (" in log and "is outside the releases" in log
        assert f"CIRCUITCORE_UNSUPPORTED_TORCH={TORCH_VERSION}." in log
