"""The torch a build compiles against: the one importable by the building Python.

Run by CMake at configure time, it prints torch's folder, its C++ ABI flag and its version,
one a line, or stops the build with a message that says what to do. Loaded by the build
backend, it writes the wheel's requirement on exactly that torch release.
"""

import pathlib
import sys
import tomllib

PYPROJECT = pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml"


class TorchNotUsable(Exception):
    pass


def _settings():
    project = tomllib.loads(PYPROJECT.read_text())
    return project["tool"]["circuitcore"]["supported-torch"], project["build-system"]["requires"]


def _how_to_build(supported, build_requires):
    return (
        f"Install a torch release in {supported} and the build requirements "
        f"({' '.join(build_requires)}, and cmake and ninja unless the system has them), then "
        "build without isolation: "
        "pip install --no-build-isolation ."
    )


def installed_torch():
    """The importable torch: (folder, C++ ABI flag, public version); TorchNotUsable if none fits."""
    supported, build_requires = _settings()
    try:
        import torch
    except ImportError as error:
        raise TorchNotUsable(
            "circuitcore builds against the torch already installed beside the Python that builds "
            f"it, and none imports in this build environment ({error}); an isolated build "
            "environment, pip's default, never has one. "
            + _how_to_build(supported, build_requires)
        ) from error
    # packaging comes with the build backend; only the range check needs it.
    from packaging.specifiers import SpecifierSet
    from packaging.version import Version

    # The local part (+cu130, +cpu) names the build of a release, not another ABI; the package
    # compares the same string at import.
    version = str(torch.__version__).split("+")[0]
    folder = pathlib.Path(torch.__file__).parent
    if Version(version) not in SpecifierSet(supported):
        raise TorchNotUsable(
            f"torch {version} ({folder}) is outside the releases circuitcore builds against "
            f"({supported}). " + _how_to_build(supported, build_requires)
        )
    return folder, int(torch._C._GLIBCXX_USE_CXX11_ABI), version


def dynamic_metadata(settings, project):
    """Build-backend hook: the wheel requires the torch release it is built against, and the
    file format of save and load."""
    try:
        _, _, version = installed_torch()
    except TorchNotUsable as error:
        raise SystemExit(f"error: {error}") from None
    return {"dependencies": [f"torch=={version}", "safetensors>=0.8"]}


if __name__ == "__main__":
    try:
        folder, abi, version = installed_torch()
    except TorchNotUsable as error:
        sys.exit(str(error))
    print(folder, abi, version, sep="\n")
