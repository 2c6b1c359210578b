"""Writes the type stubs of the package's extension modules from the built modules
(pybind11-stubgen), with every parameter positional-only, as the modules accept them.

    python tools/generate_stubs.py    (writes python/circuitcore/types.pyi and _export.pyi)
"""

import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "python" / "circuitcore"
MODULES = ["types", "_export"]

# `def name(params) -> result:` with at least one parameter.
DEF = re.compile(r"^(\s*def \w+\()(.+)(\) ->.*)$")
# Each class's __new__ only refuses, like its __init__: no part of the API.
NEW = re.compile(r"^ *@staticmethod\n *def __new__\(.*?\n *\"\"\"\n.*?\n *\"\"\"\n", re.M | re.S)


# Each record class's __setattr__ and __delattr__ only guard the attribute setters against
# deep recursion; in a stub they would let a type checker accept any attribute name.
GUARDED_SETATTR = re.compile(r"^ *def __(?:set|del)attr__\(.*?\n *\"\"\"\n.*?\n *\"\"\"\n", re.M | re.S)


def without_refusing_new(stub):
    return GUARDED_SETATTR.sub("", NEW.sub("", stub))


def positional_only(stub):
    def mark(match):
        if match.group(2) == "self":
            return match.group(0)
        return f"{match.group(1)}{match.group(2)}, /{match.group(3)}"

    lines = [DEF.sub(mark, line) for line in stub.splitlines()]
    # The module defines no __all__; stubs must not claim one.
    return "\n".join(line for line in lines if not line.startswith("__all__")) + "\n"


def generate(module):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, "-m", "pybind11_stubgen", f"circuitcore.{module}",
                        "-o", folder], check=True, capture_output=True, cwd=folder)
        raw = (pathlib.Path(folder) / "circuitcore" / f"{module}.pyi").read_text()
    return positional_only(without_refusing_new(raw))


if __name__ == "__main__":
    for module in MODULES:
        output = PACKAGE / f"{module}.pyi"
        output.write_text(generate(module))
        print(f"wrote {output}")
