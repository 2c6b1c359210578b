import importlib
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

import pytest

import circuitcore.types as ct

from helpers import build, child_environment, rot

CLASSES = ["Parameter", "ParameterVector", "CircuitInstruction", "CircuitData"]


def test_module_name_is_package_qualified():
    assert ct.__name__ == "circuitcore.types"
    assert ct.CircuitData.__module__ == "circuitcore.types"
    # No top-level module may shadow the standard library's.
    origin = pathlib.Path(importlib.util.find_spec("types").origin)
    assert origin.parent == pathlib.Path(sysconfig.get_paths()["stdlib"])


@pytest.mark.parametrize("name", CLASSES)
def test_classes_have_no_dynamic_attributes_or_pickling(name, three_gates):
    instance = {
        "CircuitData": three_gates,
        "CircuitInstruction": three_gates.gates[0],
        "Parameter": three_gates.gates[0].param,
        "ParameterVector": three_gates.parameters,
    }[name]
    with pytest.raises(AttributeError):
        instance.not_an_attribute = 1
    assert not hasattr(instance, "__dict__")
    import pickle

    with pytest.raises(TypeError):
        pickle.dumps(instance)


@pytest.mark.parametrize(
    "cls, attributes",
    [
        ("Parameter", ["name", "values", "value"]),
        ("ParameterVector", ["name", "number", "paras"]),
        (
            "CircuitInstruction",
            ["name", "matrix", "target", "ctrl", "param", "rotation", "dagger", "control_states"],
        ),
        ("CircuitData", ["num_qubits", "gates", "parameters"]),
    ],
)
def test_attributes_are_registered_in_order(cls, attributes):
    registered = [k for k, v in vars(getattr(ct, cls)).items() if isinstance(v, property)]
    assert registered == attributes
    for name in attributes:
        prop = vars(getattr(ct, cls))[name]
        assert prop.fset is not None


def test_registration_order_of_module_members():
    names = [n for n in vars(ct) if not n.startswith("_")]
    assert names == CLASSES + [
        "gates_to_circuit_data",
        "infer_batch_size_cpp",
        "count_parameters_cpp",
        "count_gate_cpp",
    ]


F = "typing.SupportsFloat | typing.SupportsIndex"
I = "typing.SupportsInt | typing.SupportsIndex"


@pytest.mark.parametrize(
    "function, doc",
    [
        (
            ct.gates_to_circuit_data,
            f"gates_to_circuit_data(arg0: list, arg1: {I}) -> circuitcore.types.CircuitData\n",
        ),
        (
            ct.infer_batch_size_cpp,
            "infer_batch_size_cpp(arg0: circuitcore.types.CircuitData) -> int\n\n"
            "Infer batch_size from CircuitData (simulator-independent)\n",
        ),
        (
            ct.count_parameters_cpp,
            "count_parameters_cpp(arg0: circuitcore.types.CircuitData) -> int\n\n"
            "Count total parameters of all rotation gates in CircuitData\n",
        ),
        (
            ct.count_gate_cpp,
            "count_gate_cpp(arg0: circuitcore.types.CircuitData, arg1: str) -> int\n\n"
            "Count occurrences of a gate by name in CircuitData\n",
        ),
        (
            ct.CircuitData.bind_parameters_cpp_tensor,
            "bind_parameters_cpp_tensor(self: circuitcore.types.CircuitData, arg0: object) -> None\n",
        ),
    ],
)
def test_rendered_signatures_and_docstrings(function, doc):
    assert function.__doc__ == doc


def test_bind_parameters_overloads_in_registration_order():
    doc = ct.CircuitData.bind_parameters_cpp.__doc__
    assert ("1. bind_parameters_cpp(self: circuitcore.types.CircuitData, "
            f"arg0: collections.abc.Sequence[{F}]) -> None") in doc
    assert (
        "2. bind_parameters_cpp(self: circuitcore.types.CircuitData, arg0: "
        f"collections.abc.Sequence[collections.abc.Sequence[{F}]]) -> None" in doc
    )
    assert (
        f"3. bind_parameters_cpp(self: circuitcore.types.CircuitData, arg0: {I}, "
        f"arg1: collections.abc.Sequence[{I}], arg2: {I}) -> None" in doc
    )


@pytest.mark.parametrize(
    "cls, attribute, getter, setter",
    [
        ("Parameter", "value", "-> float", f"{F}) -> None"),
        ("Parameter", "values", "-> object", "object) -> None"),
        ("ParameterVector", "number", "-> int", f"{I}) -> None"),
        ("ParameterVector", "paras", "-> list[circuitcore.types.Parameter]",
         "collections.abc.Sequence[circuitcore.types.Parameter]) -> None"),
        ("CircuitData", "gates", "-> list[circuitcore.types.CircuitInstruction]",
         "collections.abc.Sequence[circuitcore.types.CircuitInstruction]) -> None"),
        ("CircuitData", "parameters", "-> circuitcore.types.ParameterVector",
         "circuitcore.types.ParameterVector) -> None"),
        ("CircuitInstruction", "param", "-> circuitcore.types.Parameter",
         "circuitcore.types.Parameter) -> None"),
    ],
)
def test_rendered_property_types(cls, attribute, getter, setter):
    prop = vars(getattr(ct, cls))[attribute]
    types_only = lambda doc: re.sub(r"\b(arg\d|self): ", "", doc.strip())
    owner = f"circuitcore.types.{cls}"
    assert types_only(prop.fget.__doc__) == f"({owner}) {getter}"
    assert types_only(prop.fset.__doc__) == f"({owner}, {setter}"


@pytest.mark.parametrize(
    "call",
    [
        lambda c: ct.count_gate_cpp(c, name="RX"),
        lambda c: ct.count_gate_cpp(arg0=c, arg1="RX"),
        lambda c: ct.count_parameters_cpp(arg0=c),
        lambda c: ct.infer_batch_size_cpp(c, 1),
        lambda c: ct.infer_batch_size_cpp(),
        lambda c: c.bind_parameters_cpp(arg0=[0.1]),
        lambda c: c.bind_parameters_cpp_tensor(),
        lambda c: ct.gates_to_circuit_data(gates=[], num_qubits=1),
    ],
)
def test_positional_only_and_arity(call, three_gates):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(three_gates)


@pytest.mark.parametrize("args", [((("RX", [0], [], [0.5], True),), 1), ([], 1.0), ([], "1")])
def test_gates_to_circuit_data_argument_types(args):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        ct.gates_to_circuit_data(*args)


def test_reimport_returns_cached_module():
    module = sys.modules.pop("circuitcore.types")
    try:
        again = importlib.import_module("circuitcore.types")
        assert again is module
    finally:
        sys.modules["circuitcore.types"] = module


VERSION_SHIM = r"""
const char *Py_GetVersion(void) { return "@VERSION@ (shim)"; }
"""


# pybind11's import check refuses before any code of the module runs; an accepted import runs
# what every test runs.
@pytest.mark.skipif(shutil.which("cc") is None, reason="needs a C compiler")
@pytest.mark.same_on_every_torch
@pytest.mark.same_under_sanitizers
@pytest.mark.parametrize(
    "version, imports",
    [("3.13.0", True), ("3.13.12", True), ("3.12.7", False), ("3.130.1", False), ("3.1", False)],
)
def test_interpreter_version_check(tmp_path, version, imports):
    source = tmp_path / "shim.c"
    source.write_text(VERSION_SHIM.replace("@VERSION@", version))
    shim = tmp_path / "libshim.so"
    compiler_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(shim), str(source)], check=True,
                   env=compiler_env)
    code = (
        "import circuitcore.types as t\n"
        "print(t.count_gate_cpp(t.gates_to_circuit_data([('H',[0],[],None,False)], 1), 'H'))"
    )
    env = child_environment()
    env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), str(shim)]))
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env,
                         capture_output=True, text=True)
    if imports:
        assert out.returncode == 0, out.stderr
        assert out.stdout.strip() == "1"
    else:
        assert out.returncode != 0
        assert (
            "ImportError: Python version mismatch: module was compiled for Python 3.13, but the "
            f"interpreter version is incompatible: {version} (shim)." in out.stderr
        )


def test_overload_selection(mixed_rotations):
    c = mixed_rotations
    c.bind_parameters_cpp([0.1, 0.2])
    assert c.gates[0].param.values == 0.1
    c.bind_parameters_cpp([[0.1, 0.2], [0.3, 0.4]])
    assert c.gates[0].param.values == [0.1, 0.2]
    c.bind_parameters_cpp(0, [1, 2], 3)
    assert c.gates[0].param.values == [0.1, 0.2]  # the raw overload leaves gates alone
    c.bind_parameters_cpp([])
    assert c.gates[0].param.values == [0.1, 0.2]
    assert ct.infer_batch_size_cpp(build(rot("RX", [0.1]))) == 0
