"""Every script in examples/ runs as a user runs it, from a folder of its own; the distributed
one checks in itself that the other rank rebuilt the circuit exactly."""

import pathlib
import shutil
import subprocess
import sys

import pytest

from helpers import child_environment

EXAMPLES = sorted((pathlib.Path(__file__).resolve().parents[2] / "examples").glob("*.py"))


# distributed.py runs in the test below, which checks all it prints.
OTHER_EXAMPLES = [e for e in EXAMPLES if e.name != "distributed.py"]


# As the docs' blocks: their calls are the unit tests' own, which run under the sanitizers too.
@pytest.mark.same_under_sanitizers
@pytest.mark.parametrize("example", OTHER_EXAMPLES, ids=[e.name for e in OTHER_EXAMPLES])
def test_example_runs(tmp_path, example):
    script = shutil.copy(example, tmp_path)
    result = subprocess.run([sys.executable, script], cwd=tmp_path, capture_output=True,
                            text=True, env=child_environment(), timeout=600)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip(), "the example printed nothing"


# Its compiled calls (to_columns, from_columns) are the snapshot tests' own, which send columns
# over gloo and to spawned workers under the sanitizers too.
@pytest.mark.same_under_sanitizers
def test_distributed_example_rebuilds_on_the_other_rank(tmp_path):
    script = shutil.copy(EXAMPLES[[e.name for e in EXAMPLES].index("distributed.py")], tmp_path)
    result = subprocess.run([sys.executable, script], cwd=tmp_path, capture_output=True,
                            text=True, env=child_environment(), timeout=600)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "rank 1 rebuilt 33 gates exactly: 48 parameters, group 'ansatz' of 24, first 'theta_0'",
        "from DataLoader workers: [11, 22, 33, 44] gates",
    ]
