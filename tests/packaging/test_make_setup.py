"""The set-up that `make demo` and `make test` run, in an environment the user made before: a
`uv venv` in the clone is the .venv that make uses, and it has no pip."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

# Nothing here imports circuitcore, so the sanitizers change nothing these tests check.
pytestmark = pytest.mark.same_under_sanitizers

ROOT = pathlib.Path(__file__).resolve().parents[2]
UV = pathlib.Path(sys.executable).parent / "uv"


def without_make_variables():
    # Not the outer make's (`make test`): its flags and level would reach the inner one.
    return {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MAKELEVEL", "MFLAGS")}


def deps_recipe(venv):
    """The commands of the recipe that installs the locked dependencies into `venv`, as make
    expands them, without running them."""
    out = subprocess.run(["make", "--no-print-directory", "-n", f"VENV={venv}", f"{venv}/.deps"],
                         cwd=ROOT, capture_output=True, text=True, check=True,
                         env=without_make_variables())
    return out.stdout.splitlines()


@pytest.mark.skipif(not UV.exists() or shutil.which("make") is None,
                    reason="needs make, and uv beside this interpreter")
def test_the_setup_gives_a_uv_venv_its_pip(tmp_path):
    venv = tmp_path / ".venv"
    subprocess.run([UV, "venv", "--quiet", "--no-config", "--python", sys._base_executable, venv],
                   check=True, capture_output=True)
    python = venv / "bin" / "python"
    has_pip = [python, "-m", "pip", "--version"]
    assert subprocess.run(has_pip, capture_output=True).returncode != 0
    # Everything before the first install, which needs pip, and none of what downloads.
    recipe = deps_recipe(venv)
    first_install = next(i for i, line in enumerate(recipe) if " -m pip install " in line)
    assert recipe[first_install].startswith(f"{python} -m pip install")
    for line in recipe[:first_install]:
        subprocess.run(line, shell=True, cwd=ROOT, check=True, capture_output=True,
                       env=without_make_variables())
    assert subprocess.run(has_pip, capture_output=True).returncode == 0
