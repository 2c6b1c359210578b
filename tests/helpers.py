"""Small helpers shared by the tests: gate tuples, circuits built from them, the messages the
tests match, objects whose Python hooks raise, and child interpreters."""

import ctypes
import glob
import linecache
import multiprocessing
import os
import pathlib
import re
import runpy
import shutil
import subprocess
import sys
import tempfile
import traceback

import circuitcore.types as ct

CAST_ERROR = "Unable to cast Python instance of type "
VALUES_ERROR = "values must be float, list, or numpy array"
# The programs the tests run in child interpreters.
CHILDREN = pathlib.Path(__file__).parent / "children"


def child_environment():
    """This process's environment, without any library search path."""
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    return env


def other_interpreters():
    """CPython interpreters of other minor versions on this machine (pyenv's, and python3), by
    version."""
    candidates = set(glob.glob(os.path.expanduser("~/.pyenv/versions/3.*/bin/python3")))
    if shutil.which("python3"):
        candidates.add(shutil.which("python3"))
    found = {}
    for candidate in sorted(candidates):
        reply = subprocess.run(
            [candidate, "-c", "import sys; print('%d.%d.%d' % sys.version_info[:3], sys.executable)"],
            capture_output=True, text=True, env={"PATH": os.environ.get("PATH", "")},
        ).stdout.split()
        if len(reply) == 2 and re.fullmatch(r"3\.\d+\.\d+", reply[0]):
            if not reply[0].startswith("3.13."):
                found.setdefault(reply[0], reply[1])
    return found


# A torch import takes seconds, more than twice that under the sanitizers: children that isolate a
# crash, a stack or a memory limit are forked from one interpreter that has already done it.
_PRIMED = multiprocessing.get_context("forkserver")
_PRIMED.set_forkserver_preload(["circuitcore.types"])


def run_python(*argv, cwd=None, timeout=600):
    """What `subprocess.run([sys.executable, *argv], capture_output=True, text=True)` gives,
    from a child forked with the package and torch already imported. A child that checks how
    the package imports, or that needs another environment, starts a real interpreter."""
    argv = tuple(map(str, argv))
    with tempfile.TemporaryDirectory() as folder:
        out, err = os.path.join(folder, "out"), os.path.join(folder, "err")
        child = _PRIMED.Process(target=_as_interpreter, args=(argv, cwd, out, err))
        child.start()
        child.join(timeout)
        if child.exitcode is None:
            child.kill()
            child.join()
            raise subprocess.TimeoutExpired(argv, timeout)
        with open(out) as stdout, open(err) as stderr:
            return subprocess.CompletedProcess(argv, child.exitcode, stdout.read(), stderr.read())


def _as_interpreter(argv, cwd, out, err):
    """Runs `python -c CODE ARGS` or `python SCRIPT ARGS` with their sys.argv and sys.path[0]."""
    for fd, path in ((1, out), (2, err)):
        os.dup2(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), fd)
    if cwd is not None:
        os.chdir(cwd)
    try:
        if argv[0] == "-c":
            sys.argv = ["-c", *argv[2:]]
            sys.path.insert(0, "")
            # A traceback then quotes this code, not the forkserver's own command line.
            linecache.cache["<string>"] = (len(argv[1]), None, argv[1].splitlines(True), "<string>")
            exec(compile(argv[1], "<string>", "exec"), {"__name__": "__main__"})
        else:
            sys.argv = list(argv)
            sys.path.insert(0, os.path.dirname(os.path.abspath(argv[0])))
            runpy.run_path(argv[0], run_name="__main__")
        status = 0
    except SystemExit as end:
        if end.code is None or isinstance(end.code, int):
            status = end.code or 0
        else:
            print(end.code, file=sys.stderr)
            status = 1
    except Exception as error:
        # From the child's own code on, as the interpreter prints it.
        traceback.print_exception(error.with_traceback(error.__traceback__.tb_next))
        status = 1
    sys.stdout.flush()
    sys.stderr.flush()
    # Through C's exit(), as an interpreter ends: the extension's exit handlers run (a
    # coverage build writes its counts there); multiprocessing would skip them.
    ctypes.PyDLL(None).exit(status)


def build(*gates, num_qubits=4):
    return ct.gates_to_circuit_data(list(gates), num_qubits)


def rot(name, values, target=(0,)):
    return (name, list(target), [], list(values), True)


def fixed(name, target=(0,), ctrl=()):
    return (name, list(target), list(ctrl), None, False)


class RaisingIndex:
    def __index__(self):
        raise ArithmeticError("index")


class RaisingBool:
    def __bool__(self):
        raise ArithmeticError("bool")


class RaisingIter:
    def __iter__(self):
        raise LookupError("iter")


class RaisingLen:
    def __len__(self):
        raise LookupError("len")

    def __getitem__(self, index):
        raise IndexError(index)
