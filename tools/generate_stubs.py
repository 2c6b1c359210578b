"""Writes the type stubs of the package's extension modules from the built modules
(pybind11-stubgen), with every parameter positional-only, as the modules accept them, and
with the types pybind11 renders made as wide as what the modules accept and as precise as
what they return (REFINED).

    python tools/generate_stubs.py    (writes python/circuitcore/types.pyi and _interchange.pyi)
"""

import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "python" / "circuitcore"
MODULES = ["types", "_interchange"]

# `def name(params) -> result:` with at least one parameter.
DEF = re.compile(r"^(\s*def \w+\()(.+)(\) ->.*)$")
# Each class's __new__ only refuses, like its __init__: no part of the API.
NEW = re.compile(r"^ *@staticmethod\n *def __new__\(.*?\n *\"\"\"\n.*?\n *\"\"\"\n", re.M | re.S)
# Each record class's __setattr__ and __delattr__ only guard the attribute setters against
# deep recursion; in a stub they would let a type checker accept any attribute name.
GUARDED_SETATTR = re.compile(r"^ *def __(?:set|del)attr__\(.*?\n *\"\"\"\n.*?\n *\"\"\"\n", re.M | re.S)

S = "collections.abc.Sequence"
INT = "typing.SupportsInt | typing.SupportsIndex"
FLOAT = "typing.SupportsFloat | typing.SupportsIndex"


def attribute(name, returned, accepted):
    return (f"    @property\n    def {name}(self) -> {returned}:\n        ...\n"
            f"    @{name}.setter\n    def {name}(self, arg0: {accepted}, /) -> None:\n        ...")


# (rendered text, what the stub says, how often it occurs). pybind11 renders every sequence as
# Sequence, which a NumPy array or a generator is not, though the casters take them (SequenceOf); an
# attribute whose getter and setter types agree as a plain annotation; a list or tuple without
# its items. A count that no longer matches means the module changed: look again.
REFINED = {
    "types": [
        ("import typing\n", "import typing\nimport circuitcore.typing\n"
         "_GateT = typing.TypeVar(\"_GateT\", bound=circuitcore.typing.Gate)\n", 1),
        ("    name: str", attribute("name", "str", "circuitcore.typing.Name"), 3),
        ("    control_states: str", attribute("control_states", "str", "str | bytes | bytearray"), 1),
        ("    dagger: bool", attribute("dagger", "bool", "circuitcore.typing.Flag"), 1),
        ("    rotation: bool", attribute("rotation", "bool", "circuitcore.typing.Flag"), 1),
        ("    values: typing.Any", attribute(
            "values", "float | list[float]", "float | circuitcore.typing.Values"), 1),
        (f"arg0: {S}[{INT}], /) -> None", "arg0: circuitcore.typing.Qubits, /) -> None", 2),
        (f"arg0: {S}[complex | typing.SupportsComplex | {FLOAT}]",
         f"arg0: circuitcore.typing.SequenceOf[complex | typing.SupportsComplex | {FLOAT}]", 1),
        (f"arg0: {S}[{FLOAT}], /", "arg0: circuitcore.typing.Values, /", 1),
        (f"arg0: {S}[{S}[{FLOAT}]], /",
         "arg0: circuitcore.typing.SequenceOf[circuitcore.typing.Values], /", 1),
        (f"arg1: {S}[{INT}], arg2", f"arg1: circuitcore.typing.SequenceOf[{INT}], arg2", 1),
        (f"arg1: {S}[CircuitInstruction]", "arg1: circuitcore.typing.SequenceOf[CircuitInstruction]", 1),
        (f"arg1: {S}[Parameter]", "arg1: circuitcore.typing.SequenceOf[Parameter]", 1),
        ("count_gate_cpp(arg0: CircuitData, arg1: str, /)",
         "count_gate_cpp(arg0: CircuitData, arg1: circuitcore.typing.Name, /)", 1),
        ("gates_to_circuit_data(arg0: list,", "gates_to_circuit_data(arg0: list[_GateT],", 1),
    ],
    "_interchange": [
        ("import circuitcore.types\n", "import circuitcore.types\nimport circuitcore.typing\n", 1),
        ("-> list[tuple]:", "-> list[circuitcore.typing.GateTuple]:", 1),
        ("qasm2_loads(arg0: typing.Any,", "qasm2_loads(arg0: str | bytes,", 1),
    ],
}


def refined(module, stub):
    for rendered, stated, count in REFINED[module]:
        found = stub.count(rendered)
        if found != count:
            raise SystemExit(f"circuitcore.{module}: {rendered!r} rendered {found} times, "
                             f"not {count}: the module changed, revise REFINED")
        stub = stub.replace(rendered, stated)
    return stub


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
    return refined(module, positional_only(without_refusing_new(raw)))


if __name__ == "__main__":
    for module in MODULES:
        output = PACKAGE / f"{module}.pyi"
        output.write_text(generate(module))
        print(f"wrote {output}")
