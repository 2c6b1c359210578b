"""docs/api.md against the modules: every public module of the package (the compiled companion
modules too), every name each one offers and every attribute and method of its classes has an
entry, and every entry names something that exists."""

import importlib
import importlib.machinery
import inspect
import pathlib
import re
import sys

import pytest

import circuitcore

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "dev"))
import generate_stubs  # noqa: E402

PACKAGE = pathlib.Path(circuitcore.__file__).parent


def modules():
    """circuitcore, its public submodules and its compiled modules, by name."""
    names = {"circuitcore"}
    for path in PACKAGE.iterdir():
        stem = path.name.split(".")[0]
        compiled = any(path.name.endswith(s) for s in importlib.machinery.EXTENSION_SUFFIXES)
        if compiled or (path.suffix == ".py" and not stem.startswith("_")):
            names.add(f"circuitcore.{stem}")
    return sorted(names)


def public_names(module):
    if hasattr(module, "__all__"):
        return list(module.__all__)
    return [name for name, value in vars(module).items()
            if not name.startswith("_") and not inspect.ismodule(value)
            and getattr(value, "__module__", module.__name__) == module.__name__]


def documented_names():
    """Every name that needs an entry, with what it names: the modules, their names, their
    classes' members."""
    needed = {}
    for module_name in modules():
        module = importlib.import_module(module_name)
        needed[module_name] = module
        for name in public_names(module):
            value = getattr(module, name)
            needed[f"{module_name}.{name}"] = value
            if inspect.isclass(value) and value.__module__ == module_name:
                needed.update({f"{module_name}.{name}.{member}": member_value
                               for member, member_value in vars(value).items()
                               if not member.startswith("_")})
    return needed


ENTRIES = generate_stubs.api_entries()


@pytest.mark.same_under_sanitizers
def test_every_name_has_an_entry():
    missing = sorted(documented_names().keys() - ENTRIES.keys())
    assert missing == [], f"no entry in docs/api.md for {missing}"


@pytest.mark.same_under_sanitizers
def test_every_entry_names_something():
    stale = sorted(ENTRIES.keys() - documented_names().keys())
    assert stale == [], f"docs/api.md has entries for names that do not exist: {stale}"


@pytest.mark.same_under_sanitizers
def test_every_entry_says_something():
    assert [name for name, texts in ENTRIES.items() if not all(texts)] == []


def overloads(value):
    """The number of overloads pybind11 lists in a callable's docstring (1 for none)."""
    doc = getattr(value, "__doc__", None) or ""
    return len(re.findall(rf"^\d+\. {value.__name__}\(", doc, re.M)) or 1


@pytest.mark.same_under_sanitizers
def test_an_overloaded_function_has_an_entry_per_overload():
    counted = {name: overloads(value) for name, value in documented_names().items()
               if callable(value) and not inspect.isclass(value)}
    assert counted["circuitcore.types.CircuitData.bind_parameters_cpp"] == 3
    assert {n: len(ENTRIES[n]) for n in counted} == counted


@pytest.mark.same_under_sanitizers
def test_an_undocumented_name_fails(tmp_path):
    # The check and the stubs read the same entries: one that is gone stops the generator too.
    text = generate_stubs.API_REFERENCE.read_text()
    without = text.replace("### `circuitcore.types.count_gate_cpp(circuit, name)`", "")
    entries = generate_stubs.api_entries(without)
    assert "circuitcore.types.count_gate_cpp" not in entries
    with pytest.raises(SystemExit, match="circuitcore.types.count_gate_cpp: no entry"):
        generate_stubs.with_docstrings(
            "types", "def count_gate_cpp(arg0: CircuitData, arg1: str, /) -> int:\n    ...\n",
            entries)
