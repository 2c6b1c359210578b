"""Writes the type stubs of circuitcore.types from the built module (pybind11-stubgen), with
every parameter positional-only, as the module accepts them.

    python tools/generate_stubs.py [OUTPUT]    (default: python/circuitcore/types.pyi)
"""

import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = ROOT / "python" / "circuitcore" / "types.pyi"

# `def name(params) -> result:` with at least one parameter.
DEF = re.compile(r"^(\s*def \w+\()(.+)(\) ->.*)$")
# Each class's __new__ only refuses, like its __init__: no part of the API.
NEW = re.compile(r"^ *@staticmethod\n *def __new__\(.*?\n *\"\"\"\n.*?\n *\"\"\"\n", re.M | re.S)


def without_refusing_new(stub):
    return NEW.sub("", stub)


def positional_only(stub):
    def mark(match):
        if match.group(2) == "self":
            return match.group(0)
        return f"{match.group(1)}{match.group(2)}, /{match.group(3)}"

    lines = [DEF.sub(mark, line) for line in stub.splitlines()]
    # The module defines no __all__; stubs must not claim one.
    return "\n".join(line for line in lines if not line.startswith("__all__")) + "\n"


def generate():
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, "-m", "pybind11_stubgen", "circuitcore.types",
                        "-o", folder], check=True, capture_output=True, cwd=folder)
        raw = (pathlib.Path(folder) / "circuitcore" / "types.pyi").read_text()
    return positional_only(without_refusing_new(raw))


if __name__ == "__main__":
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUTPUT
    output.write_text(generate())
    print(f"wrote {output}")
