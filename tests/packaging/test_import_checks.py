"""How the package loads outside the environment it was built in: from a folder that is not
beside torch, beside another torch release, or under another interpreter. Each case runs in a
child interpreter on a copy of the installed package."""

import glob
import pathlib
import shutil
import subprocess
import sys

import pytest
import torch

import circuitcore

from helpers import CHILDREN, child_environment, other_interpreters

PACKAGE = pathlib.Path(circuitcore.__file__).parent
TORCH_VERSION = str(torch.__version__).split("+")[0]

IMPORT_AND_CONVERT = (
    "import sys, circuitcore.types as t\n"
    "c = t.gates_to_circuit_data([('RX', [0], [], [0.5], True)], 1)\n"
    "print(t.__file__, c.gates[0].param.value)\n"
)


@pytest.fixture
def copied_package(tmp_path):
    """The installed package in a folder of its own, as `pip install --target` lays it out."""
    folder = tmp_path / "target"
    shutil.copytree(PACKAGE, folder / "circuitcore", ignore=shutil.ignore_patterns("__pycache__"))
    return folder


def run_from_folder(python, code, folder):
    env = child_environment()
    env["PYTHONPATH"] = str(folder)
    return subprocess.run([python, "-c", code], cwd=folder, env=env, capture_output=True,
                          text=True)


@pytest.mark.same_under_sanitizers
def test_loads_from_a_folder_away_from_torch(copied_package):
    # The run path ($ORIGIN/../torch/lib) finds nothing here: torch, imported first, has
    # already loaded its libraries.
    out = run_from_folder(sys.executable, IMPORT_AND_CONVERT, copied_package)
    assert out.returncode == 0, out.stderr
    path, value = out.stdout.split()
    assert path.startswith(str(copied_package)) and value == "0.5"


@pytest.mark.same_under_sanitizers
def test_extension_finds_torch_by_its_run_path():
    # Loaded on its own, without torch imported, beside the torch it was installed with.
    (extension,) = glob.glob(str(PACKAGE / "types.*.so"))
    code = (
        "import ctypes, sys\n"
        f"ctypes.CDLL({extension!r})\n"
        "print('torch' in sys.modules)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], env=child_environment(),
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["False"]


# Releases that can never be the running one: outside the supported range, or longer.
@pytest.mark.same_under_sanitizers
@pytest.mark.parametrize("built_with", ["1.13.1", "3.0.0", TORCH_VERSION + ".1"])
def test_other_torch_release_is_refused_by_name(copied_package, built_with):
    (copied_package / "circuitcore" / "_built_with.py").write_text(
        f'VERSION = "0.1.0"\nTORCH_VERSION = "{built_with}"\n'
    )
    code = (
        "import sys\n"
        "try:\n"
        "    import circuitcore.types\n"
        "except ImportError as error:\n"
        "    print(error)\n"
        "print('extension loaded:', 'circuitcore.types' in sys.modules)\n"
    )
    out = run_from_folder(sys.executable, code, copied_package)
    assert out.returncode == 0, out.stderr
    message, loaded = out.stdout.splitlines()
    assert message.startswith(
        f"circuitcore was built against torch {built_with}, but the torch that imports is "
        f"{TORCH_VERSION} ({torch.__file__}): install torch=={built_with}, or rebuild circuitcore "
        "against this torch: pip install --no-build-isolation --no-deps --no-cache-dir "
        f"--force-reinstall --upgrade --target {copied_package} <circuitcore source folder, "
        f"sdist, or circuitcore=={circuitcore.__version__.split('+')[0]}>"
    ), message
    assert loaded == "extension loaded: False"


UV = pathlib.Path(sys.executable).parent / "uv"


def package_beside_other_torch(tmp_path, make_environment):
    """A copy of the package, built for another torch, in the site-packages of a new
    environment that `make_environment` makes at the path it is given; its python."""
    venv = tmp_path / "env"
    subprocess.run([*make_environment, venv], check=True, capture_output=True)
    site = next(venv.glob("lib/python3.13/site-packages"))
    shutil.copytree(PACKAGE, site / "circuitcore", ignore=shutil.ignore_patterns("__pycache__"))
    (site / "circuitcore" / "_built_with.py").write_text(
        'VERSION = "0.1.0"\nTORCH_VERSION = "1.13.1"\n')
    (site / "torch-elsewhere.pth").write_text(str(pathlib.Path(torch.__file__).parent.parent))
    return venv / "bin" / "python"


# The same check for a package in site-packages: the rebuild goes where the installer puts it
# anyway. An environment uv made has no pip: the line is uv's, for that environment.
@pytest.mark.same_under_sanitizers
@pytest.mark.parametrize("made_by, rebuild", [
    ("venv", "pip install --no-build-isolation --no-deps --no-cache-dir --force-reinstall"),
    ("uv", "uv pip install --python {python} --no-build-isolation --no-deps --no-cache "
           "--reinstall"),
])
def test_other_torch_release_in_site_packages_names_no_target(tmp_path, made_by, rebuild):
    if made_by == "uv" and not UV.exists():
        pytest.skip("uv is not installed beside this interpreter")
    python = package_beside_other_torch(tmp_path, {
        "venv": [sys._base_executable, "-m", "venv", "--without-pip"],
        "uv": [UV, "venv", "--quiet", "--no-config", "--python", sys._base_executable],
    }[made_by])
    env = child_environment()
    env.pop("PYTHONPATH", None)  # the sanitized suite's, which names its own build first
    out = subprocess.run([python, "-c", "import circuitcore"], capture_output=True, text=True,
                         env=env)
    assert out.stderr.strip().splitlines()[-1].endswith(
        rebuild.format(python=python)
        + " <circuitcore source folder, sdist, or circuitcore==0.1.0>"), out.stderr


@pytest.mark.same_under_sanitizers
@pytest.mark.parametrize("version, python", sorted(other_interpreters().items()) or
                         [pytest.param(None, None, marks=pytest.mark.skip("no other CPython"))])
def test_other_interpreter_is_refused_before_the_extension(copied_package, version, python):
    out = run_from_folder(python, IMPORT_AND_CONVERT, copied_package)
    assert out.returncode != 0
    last_line = out.stderr.strip().splitlines()[-1]
    assert last_line == f"ImportError: circuitcore needs CPython 3.13; this is CPython {version} ({python})"


@pytest.mark.same_under_sanitizers
def test_version_and_torch_release_of_the_build():
    import importlib.metadata
    import tomllib

    import circuitcore

    project = tomllib.loads((pathlib.Path(__file__).resolve().parents[2]
                             / "pyproject.toml").read_text())
    # The installed distribution's version, where the imported package is an installed one
    # (the sanitized run imports a staging folder).
    installed = importlib.metadata.distribution("circuitcore")
    if pathlib.Path(installed.locate_file("circuitcore/__init__.py")) == pathlib.Path(
            circuitcore.__file__):
        assert circuitcore.__version__ == installed.version
    assert circuitcore.__version__.split("+")[0] == project["tool"]["circuitcore"]["version"]
    assert circuitcore.built_for_torch == str(torch.__version__).split("+")[0]


@pytest.mark.same_under_sanitizers
@pytest.mark.parametrize("order", ["sub first", "main first"])
@pytest.mark.parametrize("gil", ["isolated", "legacy"])  # a GIL of its own, or the main one
def test_sub_interpreter_import_is_refused_before_torch(order, gil):
    result = subprocess.run([sys.executable, CHILDREN / "sub_interpreter_import.py", order, gil],
                            env=child_environment(), capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.splitlines() == [
        "ImportError: circuitcore does not support sub-interpreters: import it from the main "
        "interpreter",
        "torch imported: False",
        "1 0.5",
    ]
