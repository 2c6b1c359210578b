"""Prints every pinned requirement of the project, one a line, from pyproject.toml alone."""

import pathlib
import tomllib

project = tomllib.loads((pathlib.Path(__file__).parent.parent / "pyproject.toml").read_text())
pins = (
    project["build-system"]["requires"]
    + project["project"]["dependencies"]
    + project["dependency-groups"]["dev"]
)
print("\n".join(pins))
