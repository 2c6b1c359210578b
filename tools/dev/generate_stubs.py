"""Writes the type stubs of the package's extension modules from the built modules
(pybind11-stubgen), with every parameter positional-only, as the modules accept them, with
the types pybind11 renders made as wide as what the modules accept and as precise as what
they return (REFINED), and with each entry of docs/api.md as the docstring of what it names,
so that editors show it (the modules keep no docstrings of their own).

    python tools/dev/generate_stubs.py    (writes python/circuitcore/types.pyi and _interchange.pyi)
"""

import pathlib
import re
import subprocess
import sys
import tempfile
import textwrap

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = ROOT / "python" / "circuitcore"
API_REFERENCE = ROOT / "docs" / "api.md"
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
        # A list literal of mixed items (an array and a list) is inferred against a plain
        # Sequence, but against a union of sequence kinds mypy gives up on it (list[object]).
        (f"    def bind_parameters_cpp(self, arg0: {S}[{S}[{FLOAT}]], /) -> None:\n        ...\n",
         "    def bind_parameters_cpp(self, arg0: collections.abc.Sequence[circuitcore.typing.Values], /) -> None:\n"
         "        ...\n    @typing.overload\n"
         "    def bind_parameters_cpp(self, arg0: typing.Generator[circuitcore.typing.Values, typing.Any, typing.Any]"
         " | circuitcore.typing.Array[circuitcore.typing.Values], /) -> None:\n        ...\n", 1),
        (f"arg1: {S}[{INT}], arg2", f"arg1: circuitcore.typing.SequenceOf[{INT}], arg2", 1),
        (f"arg1: {S}[CircuitInstruction]", "arg1: circuitcore.typing.SequenceOf[CircuitInstruction]", 1),
        (f"arg1: {S}[Parameter]", "arg1: circuitcore.typing.SequenceOf[Parameter]", 1),
        ("count_gate_cpp(arg0: CircuitData, arg1: str, /)",
         "count_gate_cpp(arg0: CircuitData, arg1: circuitcore.typing.Name, /)", 1),
        # A list literal is inferred against list[Gate], so that an empty qubit list in it
        # gets that type; the TypeVar takes a list of a narrower declared gate type, which
        # list[Gate] does not (list is invariant).
        (f"def gates_to_circuit_data(arg0: list, arg1: {INT}, /) -> CircuitData:\n    ...\n",
         "@typing.overload\n"
         f"def gates_to_circuit_data(arg0: list[circuitcore.typing.Gate], arg1: {INT}, /) -> CircuitData:\n"
         "    ...\n@typing.overload\n"
         f"def gates_to_circuit_data(arg0: list[_GateT], arg1: {INT}, /) -> CircuitData:\n    ...\n", 1),
    ],
    "_interchange": [
        ("import circuitcore.types\n",
         "import circuitcore.types\nimport circuitcore.typing\nimport torch\n", 1),
        ("-> list[tuple]:", "-> list[circuitcore.typing.GateTuple]:", 1),
        ("def from_columns(arg0: tuple, /)",
         "def from_columns(arg0: tuple[torch.Tensor | None, ...], /)", 1),
        ("COLUMNS: tuple = ", "COLUMNS: tuple[tuple[str, str], ...] = ", 1),
        ("qasm2_loads(arg0: typing.Any,", "qasm2_loads(arg0: str | bytes,", 1),
        ("qasm2_load(arg0: bytes, arg1: typing.Any,", "qasm2_load(arg0: bytes, arg1: str | bytes,", 1),
        ("gate_arity(arg0: str, /)", "gate_arity(arg0: circuitcore.typing.Name, /)", 1),
        ("def affine(self) -> tuple:",
         "def affine(self) -> tuple[torch.Tensor, torch.Tensor, torch.Tensor]:", 1),
        ("def gates(self) -> tuple:", "def gates(self) -> tuple[int, ...]:", 1),
        ("def names(self) -> tuple:", "def names(self) -> tuple[str, ...]:", 1),
        ("def bind(self, arg0: circuitcore.types.CircuitData, arg1: typing.Any,",
         "def bind(self, arg0: circuitcore.types.CircuitData, arg1: circuitcore.typing.PlanValues,",
         1),
        ("def bind(arg0: circuitcore.types.CircuitData, arg1: typing.Any,",
         "def bind(arg0: circuitcore.types.CircuitData, arg1: circuitcore.typing.NamedValues,", 1),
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


# A heading that names an entry: `### `circuitcore.types.CircuitData.gates``, with the
# parameters of a callable after its name.
ENTRY = re.compile(r"^#{2,3} `(?P<name>[\w.]+)(?:\(.*\))?`$")


def api_entries(text=None):
    """Each name of docs/api.md with its entries' texts, one per overload, in order."""
    entries = {}
    name = None
    for line in (API_REFERENCE.read_text() if text is None else text).splitlines():
        heading = ENTRY.match(line)
        if heading:
            name = heading["name"]
            entries.setdefault(name, []).append([])
        elif line.startswith("#"):
            name = None
        elif name is not None:
            entries[name][-1].append(line)
    return {name: [" ".join(" ".join(lines).split()) for lines in texts]
            for name, texts in entries.items()}


def docstring(text, indent):
    wrapped = textwrap.wrap(text.replace("\\", "\\\\"), 96 - len(indent))
    return "\n".join([f'{indent}"""', *(indent + line for line in wrapped), f'{indent}"""'])


# Overloads of the stubs that REFINED split off one of the module's: (name, the stub's index of
# the split-off overload); it shares the entry of the overload before it.
SPLIT_OVERLOADS = {("circuitcore.types.CircuitData.bind_parameters_cpp", 2),
                   ("circuitcore.types.gates_to_circuit_data", 1)}

CLASS = re.compile(r"^class (\w+)\b.*:$")
FUNCTION = re.compile(r"^( *)def (\w+)\(.*:$")
ANNOTATED = re.compile(r"^( *)(\w+): .*$")


def with_docstrings(module, stub, entries):
    """The stub with the entry of each class, function, overload and attribute as its
    docstring; an undocumented one stops the generator (its entry belongs in docs/api.md)."""
    prefix = f"circuitcore.{module}"
    lines = stub.splitlines()
    out = []
    used = {}
    owner = prefix

    seen = {}

    def text_for(name):
        texts = entries.get(name)
        seen[name] = seen.get(name, 0) + 1
        index = used.get(name, 0)
        if (name, seen[name] - 1) in SPLIT_OVERLOADS:
            index -= 1
        if not texts or index >= len(texts):
            raise SystemExit(f"{name}: no entry (or too few overloads) in {API_REFERENCE}")
        used[name] = index + 1
        return texts[index]

    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        out.append(line)
        cls = CLASS.match(line)
        if cls:
            owner = f"{prefix}.{cls[1]}"
            out.append(docstring(text_for(owner), "    "))
            continue
        if line and not line.startswith((" ", "@", "class ")):
            owner = prefix
        function = FUNCTION.match(line)
        if function:
            indent = function[1] + "    "
            is_setter = out[-2].strip().endswith(".setter") if len(out) > 1 else False
            # The body: `...`, or the module's own docstring, which the entry replaces.
            if lines[i].strip() == "...":
                i += 1
            elif lines[i].strip() == '"""':
                i = lines.index(f'{indent}"""', i + 1) + 1
            if is_setter:
                out.append(f"{indent}...")
            else:
                out.append(docstring(text_for(f"{owner if function[1] else prefix}.{function[2]}"),
                                     indent))
            continue
        annotated = ANNOTATED.match(line)
        if annotated and not line.lstrip().startswith(("import", "from")):
            out.append(docstring(text_for(f"{owner if annotated[1] else prefix}.{annotated[2]}"),
                                 annotated[1]))
    unused = {name: len(texts) - used.get(name, 0) for name, texts in entries.items()
              if name.startswith(prefix + ".") and used.get(name, 0) not in (0, len(texts))}
    if unused:
        raise SystemExit(f"entries without their overloads in the module: {unused}")
    return "\n".join(out) + "\n"


def generate(module):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, "-m", "pybind11_stubgen", f"circuitcore.{module}",
                        "-o", folder], check=True, capture_output=True, cwd=folder)
        raw = (pathlib.Path(folder) / "circuitcore" / f"{module}.pyi").read_text()
    stub = refined(module, positional_only(without_refusing_new(raw)))
    return with_docstrings(module, stub, api_entries())


if __name__ == "__main__":
    for module in MODULES:
        output = PACKAGE / f"{module}.pyi"
        output.write_text(generate(module))
        print(f"wrote {output}")
