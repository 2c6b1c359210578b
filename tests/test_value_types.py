"""The core tested directly (the records' compact value types, src/core/compact_string.h,
thin_vector.h, parameter_values.h, the binder and query loops, the snapshot codec, the file
and its CRC-32, the expression engine and the parameter plans, the OpenQASM 2 reader and
writer): tests/native/ builds a program of C++ cases with the sanitizers, outside the source
tree, and each case runs as a test of its own."""

import fcntl
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "tests" / "native"
# One build folder per checkout, kept between runs so that the build is incremental.
BUILD = (pathlib.Path(tempfile.gettempdir()) /
         f"circuitcore-native-{hashlib.sha256(str(ROOT).encode()).hexdigest()[:12]}")
PROGRAM = BUILD / "value_types_test"

# The sanitized suite preloads the sanitizer runtime and sets its options for the module:
# the compiler must not run under them, and the program brings its own.
SANITIZER_VARIABLES = ("LD_PRELOAD", "PYTHONMALLOC", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                       "LSAN_OPTIONS")


def clean_environment():
    env = {k: v for k, v in os.environ.items() if k not in SANITIZER_VARIABLES}
    env["ASAN_OPTIONS"] = "detect_leaks=1:halt_on_error=1"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    return env


def tool(name):
    beside = pathlib.Path(sys.executable).parent / name
    return str(beside) if beside.exists() else shutil.which(name)


def build_program():
    """Builds the program (incrementally) and returns its case names, or the reason it cannot
    be built on this machine."""
    cmake, ninja = tool("cmake"), tool("ninja")
    if cmake is None or ninja is None:
        return None, "cmake and ninja are needed to build the C++ cases"
    env = clean_environment()
    steps = [[cmake, "-S", str(SOURCE), "-B", str(BUILD), "-G", "Ninja",
              f"-DCMAKE_MAKE_PROGRAM={ninja}"], [cmake, "--build", str(BUILD)]]
    BUILD.mkdir(parents=True, exist_ok=True)
    # Each pytest-xdist worker collects this file: one builds, the others find it built.
    with open(BUILD / "build.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for step in steps:
            result = subprocess.run(step, capture_output=True, text=True, env=env)
            if result.returncode != 0:
                raise RuntimeError(
                    f"building the C++ cases failed:\n{result.stdout}{result.stderr}")
    listed = subprocess.run([str(PROGRAM), "--list"], capture_output=True, text=True, env=env,
                            check=True)
    return listed.stdout.split(), None


CASES, UNAVAILABLE = build_program()
# A case's exit code when this machine lacks what it compares (automake's code for a skip).
SKIPPED = 77


@pytest.mark.same_under_sanitizers
@pytest.mark.skipif(UNAVAILABLE is not None, reason=str(UNAVAILABLE))
@pytest.mark.parametrize("case", CASES or [])
def test_value_type_case(case):
    result = subprocess.run([str(PROGRAM), case], capture_output=True, text=True,
                            env=clean_environment())
    if result.returncode == SKIPPED:
        pytest.skip(result.stderr.strip())
    assert result.returncode == 0, result.stdout + result.stderr

